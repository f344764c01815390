// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { setAppPin } from '../data/app-pin-store';
import { INITIAL_SESSION, SessionContext } from '../data/session-context';
import { AppLockProvider } from './AppLock';

// The app lock exists only inside the native app; these tests run as the desktop program.
vi.mock('../data/backend-client', () => ({ isNativeApp: () => true, isDesktopShell: () => false }));

const session = { ...INITIAL_SESSION, loading: false, shopsReady: true, user: { id: 'u1', email: 'owner@shop.test' } };

function renderApp() {
  return render(
    <MemoryRouter initialEntries={['/dashboard']}>
      <SessionContext.Provider value={session}>
        <AppLockProvider>
          <p>till</p>
        </AppLockProvider>
      </SessionContext.Provider>
    </MemoryRouter>,
  );
}

async function typePin(pin: string) {
  for (const digit of pin) {
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: digit }));
    });
  }
}

/** The PIN check is a digest: slow machines take a while. */
const slowly = { timeout: 5_000 };

beforeEach(async () => {
  localStorage.clear();
  sessionStorage.clear();
  await setAppPin('4826', 'u1');
});
afterEach(() => cleanup());

test('a PIN set on the device locks the app; the right PIN opens it and asks for a staff PIN next', async () => {
  const unlocked = vi.fn();
  window.addEventListener('tillora-app-unlocked', unlocked);
  renderApp();
  expect(await screen.findByTestId('app-lock', {}, slowly)).toBeTruthy();
  await typePin('4826');
  await waitFor(() => expect(screen.queryByTestId('app-lock')).toBeNull(), slowly);
  expect(unlocked).toHaveBeenCalledTimes(1);
  expect(sessionStorage.getItem('tillora-pos-require-staff-pin')).toBe('1');
  expect(sessionStorage.getItem('tillora-pos-app-unlock-session')).toBe('1');
  window.removeEventListener('tillora-app-unlocked', unlocked);
});

test('five wrong PINs hold entry back for five minutes, also after a reload', async () => {
  const first = renderApp();
  await screen.findByTestId('app-lock', {}, slowly);
  for (let attempt = 1; attempt <= 5; attempt += 1) {
    await typePin('1111');
    if (attempt < 5) {
      await screen.findByText(`Attempt ${attempt} of 5`, {}, slowly);
      await act(async () => {
        fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
      });
    }
  }
  await screen.findByText('You have entered the wrong PIN 5 times.', {}, slowly);
  expect(screen.getByText(/^Unlocking in [45]:\d\d$/)).toBeTruthy();
  first.unmount();

  renderApp();
  await screen.findByText('Wait 5 minutes to unlock', {}, slowly);
  expect(screen.queryByTestId('app-pin-pad')).toBeNull();
});
