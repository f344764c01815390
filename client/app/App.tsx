import { Suspense, useEffect } from 'react';
import { BrowserRouter, Route, Routes } from 'react-router';
import { SessionProvider } from '../core/data/session-provider';
import { AppLockProvider } from '../core/views/AppLock';
import { EmptyPage } from '../core/views/EmptyPage';
import { PageGate } from '../core/views/PageFrame';
import { ScreenLockProvider } from '../core/views/ScreenLock';
import { SettingsProvider } from '../core/views/SettingsProvider';
import { StatusToastProvider } from '../core/views/StatusToast';
import { ThemeProvider } from '../core/views/ThemeProvider';
import { PAGES, type PageEntry } from './pages';

function Titled({ page }: { page: PageEntry }) {
  const Page = page.component;
  useEffect(() => {
    document.title = page.path === '/' ? 'Tillora POS' : `${page.title} · Tillora POS`;
  }, [page]);
  return (
    <Suspense fallback={<PageLoading />}>
      <Page />
    </Suspense>
  );
}

/** Shown while a page's script chunk loads (on a slow disk or the first open in a browser). */
function PageLoading() {
  return <div className="page page-loading" role="status" aria-live="polite" />;
}

/**
 * The client: the core comes up from the outside in — theme, session,
 * settings, app lock, screen lock, status toast, the frame — and the page last.
 */
export function App() {
  return (
    <BrowserRouter>
      <ThemeProvider>
        <SessionProvider>
          <SettingsProvider>
            <AppLockProvider>
              <ScreenLockProvider>
                <StatusToastProvider>
                  <PageGate>
                    <Routes>
                      {PAGES.map((page) => (
                        <Route key={page.path} path={page.path === '/' ? '/' : `${page.path}/*`} element={<Titled page={page} />} />
                      ))}
                      <Route path="*" element={<EmptyPage title="Page not found" />} />
                    </Routes>
                  </PageGate>
                </StatusToastProvider>
              </ScreenLockProvider>
            </AppLockProvider>
          </SettingsProvider>
        </SessionProvider>
      </ThemeProvider>
    </BrowserRouter>
  );
}
