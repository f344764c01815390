import { BrowserRouter, Route, Routes } from 'react-router';
import { PAGES } from './pages';

/** The client: every registered page under its address (and the addresses below it). */
export function App() {
  return (
    <BrowserRouter>
      <Routes>
        {PAGES.map(({ path, component: Page }) => (
          <Route key={path} path={path === '/' ? '/' : `${path}/*`} element={<Page />} />
        ))}
      </Routes>
    </BrowserRouter>
  );
}
