import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { applyEarlyTheme } from '../core/views/ThemeProvider';
import { installInventorySyncHooks } from '../inventory/data/sync-hooks';
import { App } from './App';
import { cleanStaleOfflineCaches, markNativeHost, showIndexFileAsStartPage } from './page-start';
import './frame.css';

// Page start: the theme before the first paint, the native marker, the start
// page's file name as "/", then the stale-cache clean-up, and only then the
// client core and the page.
applyEarlyTheme();
markNativeHost();
showIndexFileAsStartPage();
installInventorySyncHooks();
// The receipt renderers come in their own chunk, after the first page.
void import('../printing/views/install-receipt-rendering').then((module) => module.installReceiptRendering());
void cleanStaleOfflineCaches().then((reloading) => {
  const container = document.getElementById('root');
  if (reloading || !container) return;
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
});
