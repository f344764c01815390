/**
 * The Settings page's sections, one line each: the tab it sits in, its
 * address (`section`), its heading, the words the search box finds it by and
 * its component. A feature adds its section by adding its line here; a
 * section that is not listed simply does not appear.
 */
import { lazy, type ComponentType } from 'react';
import type { SettingsTabId, SettingsViewer } from '../logic/settings-tabs';

export interface SettingsSection {
  /** The element id the address's `section` scrolls to; unique across the page. */
  id: string;
  tab: SettingsTabId;
  /** What the search box lists; also the heading unless `title` is given. */
  label: string;
  /** The section's heading when it differs from its search label. */
  title?: string;
  keywords: readonly string[];
  component: ComponentType;
  /** Narrows who sees the section inside its tab (a director-only box); absent = everyone who sees the tab. */
  visible?: (viewer: SettingsViewer) => boolean;
}

/** A section's component loaded with its feature's script chunk the first time its tab opens. */
export function lazySection<M extends Record<string, unknown>>(load: () => Promise<M>, name: keyof M & string): ComponentType {
  return lazy(async () => ({ default: (await load())[name] as ComponentType }));
}

export const SETTINGS_SECTIONS: readonly SettingsSection[] = [
  {
    id: 'printer',
    tab: 'hardware',
    label: 'Receipt printer',
    keywords: ['receipt', 'thermal', 'usb', 'serial', 'bluetooth', 'network', 'star', 'test print', 'cash drawer'],
    component: lazySection(() => import('../../printing/views/PrinterSection'), 'PrinterSection'),
  },
  {
    id: 'repair-ticket-template',
    tab: 'documents',
    label: 'Repair ticket template',
    title: 'Repair Ticket Template Editor',
    keywords: ['repair', 'ticket', 'layout', 'sections', 'terms', 'warranty', 'print', 'job sheet'],
    component: lazySection(() => import('../../printing/views/RepairTicketTemplateEditor'), 'RepairTicketTemplateEditor'),
  },
  {
    id: 'receipt-qr',
    tab: 'documents',
    label: 'Receipt QR code',
    keywords: ['qr', 'review', 'link', 'website', 'receipt'],
    component: lazySection(() => import('../../printing/views/ReceiptOptionsSections'), 'ReceiptQrSection'),
  },
  {
    id: 'email-receipt-subject',
    tab: 'documents',
    label: 'Email receipt subject',
    keywords: ['email', 'e-mail', 'subject', 'receipt'],
    component: lazySection(() => import('../../printing/views/ReceiptOptionsSections'), 'EmailSubjectSection'),
  },
  {
    id: 'receipt-layout',
    tab: 'documents',
    label: 'Receipt layout options',
    keywords: ['receipt', 'header', 'footer', 'staff', 'date', 'time', 'barcode', 'logo', 'vat', 'payment', 'change'],
    component: lazySection(() => import('../../printing/views/ReceiptOptionsSections'), 'ReceiptLayoutOptions'),
  },
  {
    id: 'receipt-template',
    tab: 'documents',
    label: 'Receipt template editor',
    title: 'Receipt Template Editor',
    keywords: ['receipt', 'template', 'layout', 'sections', 'font', 'custom lines', 'promo', 'preview'],
    component: lazySection(() => import('../../printing/views/ReceiptTemplateEditor'), 'ReceiptTemplateEditor'),
  },
  {
    id: 'staff-members',
    tab: 'people',
    label: 'Staff members & PINs',
    title: 'Staff Management',
    keywords: ['add staff', 'edit staff', 'pin', 'role', 'deactivate', 'team', 'employees'],
    component: lazySection(() => import('../../staff/views/StaffManagement'), 'StaffManagement'),
  },
  {
    id: 'role-access',
    tab: 'security',
    label: 'Role access matrix',
    keywords: ['permissions', 'access rules', 'roles', 'access denied', 'pages', 'tabs'],
    component: lazySection(() => import('../../staff/views/AccessRulesEditor'), 'AccessRulesEditor'),
  },
];
