import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import { readKey, writeKey } from '../data/device-storage';

export type Theme = 'light' | 'dark';
export const THEME_KEY = 'tillora-pos-theme';

/** The saved theme, else the system's preference, else light. */
export function startingTheme(): Theme {
  const saved = readKey(THEME_KEY);
  if (saved === 'light' || saved === 'dark') return saved;
  try {
    return window.matchMedia?.('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
  } catch {
    return 'light';
  }
}

function setThemeColour(colour: string): void {
  let meta = document.querySelector<HTMLMetaElement>('meta[name="theme-color"]');
  if (!meta) {
    meta = document.createElement('meta');
    meta.name = 'theme-color';
    document.head.appendChild(meta);
  }
  meta.content = colour;
}

/** Before the first paint: the dark class and the page's background and theme colour. */
export function applyEarlyTheme(theme: Theme = startingTheme()): void {
  const background = theme === 'dark' ? '#09090b' : '#f4f4f5';
  document.documentElement.classList.toggle('dark', theme === 'dark');
  document.documentElement.style.backgroundColor = background;
  setThemeColour(background);
}

interface ThemeState {
  theme: Theme;
  toggleTheme: () => void;
}

const ThemeContext = createContext<ThemeState>({ theme: 'light', toggleTheme: () => {} });

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [theme, setTheme] = useState<Theme>(startingTheme);
  const toggleTheme = useCallback(() => {
    setTheme((current) => {
      const next: Theme = current === 'dark' ? 'light' : 'dark';
      writeKey(THEME_KEY, next);
      document.documentElement.classList.toggle('dark', next === 'dark');
      document.documentElement.style.backgroundColor = next === 'dark' ? '#09090b' : '#f4f4f5';
      setThemeColour(next === 'dark' ? '#10b981' : '#059669');
      return next;
    });
  }, []);
  const value = useMemo(() => ({ theme, toggleTheme }), [theme, toggleTheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeState {
  return useContext(ThemeContext);
}
