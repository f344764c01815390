// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { setStaff } from '../../core/data/current-staff';
import { INITIAL_SESSION, SessionContext } from '../../core/data/session-context';
import type { SettingsSection } from './settings-sections';
import { SettingsPage } from './SettingsPage';

let roleAccess: Record<string, unknown> | undefined;
vi.mock('../../core/views/SettingsProvider', () => ({ useSettings: () => ({ settings: { role_access_config: roleAccess } }) }));

const box = (text: string) => () => <p>{text}</p>;
const sections: SettingsSection[] = [
  { id: 'shop-details', tab: 'shop', label: 'Shop name & contact', keywords: ['address'], component: box('shop form') },
  { id: 'staff-members', tab: 'people', label: 'Staff members & PINs', keywords: ['add staff'], component: box('staff table') },
  { id: 'role-access', tab: 'security', label: 'Role access matrix', keywords: ['permissions'], component: box('access grid') },
  { id: 'refund-pin', tab: 'shop', label: 'Return reasons & refund PIN', keywords: [], component: box('director box'), visible: (v) => v.role === 'director' },
];

function Address() {
  const location = useLocation();
  return <output data-testid="address">{location.search}</output>;
}

function renderAt(address: string, isOwner = false) {
  return render(
    <MemoryRouter initialEntries={[address]}>
      <SessionContext.Provider value={{ ...INITIAL_SESSION, loading: false, shopsReady: true, isOwner, isAdmin: isOwner }}>
        <SettingsPage sections={sections} />
        <Address />
      </SessionContext.Provider>
    </MemoryRouter>,
  );
}

const tabLabels = () => screen.getAllByRole('tab').map((tab) => tab.textContent);

beforeEach(() => {
  roleAccess = undefined;
  setStaff({ id: 's1', name: 'Sam Tester', role: 'sales' });
});
afterEach(() => {
  cleanup();
  localStorage.clear();
});

test('the address alias opens its tab, and tabs without a built section are left out', () => {
  renderAt('/settings?tab=staff');
  expect(tabLabels()).toEqual(['Shop', 'People', 'Security']);
  expect(screen.getByRole('tab', { name: 'People' }).getAttribute('aria-selected')).toBe('true');
  expect(screen.getByText('staff table')).toBeTruthy();
  expect(screen.queryByText('shop form')).toBeNull();
});

test('a tab the role may not open is not offered, and asking for it shows the first open one', () => {
  roleAccess = { settings: ['director'], 'settings:security': ['sales'] };
  renderAt('/settings?tab=people');
  expect(tabLabels()).toEqual(['Security']);
  expect(screen.getByText('access grid')).toBeTruthy();
});

test('a director-only section shows only to a director', () => {
  renderAt('/settings?tab=shop');
  expect(screen.queryByText('director box')).toBeNull();
  cleanup();
  setStaff({ id: 'd1', name: 'Dee Tester', role: 'director' });
  renderAt('/settings?tab=shop');
  expect(screen.getByText('director box')).toBeTruthy();
});

test('the search finds a section in another tab and opens it there', () => {
  renderAt('/settings');
  fireEvent.change(screen.getByRole('searchbox', { name: 'Search settings' }), { target: { value: 'permissions' } });
  fireEvent.click(screen.getByRole('option', { name: /Role access matrix/ }));
  expect(screen.getByTestId('address').textContent).toBe('?tab=security&section=role-access');
  expect(screen.getByText('access grid')).toBeTruthy();
});

test('the platform owner sees only the Account tab; with nothing built there, a plain note', () => {
  renderAt('/settings', true);
  expect(screen.queryAllByRole('tab')).toHaveLength(0);
  expect(screen.getByText('No settings are available for your role.')).toBeTruthy();
});
