/** The sections of the intake form; each edits its part of the form data through `update`. */
import { useMemo, useState } from 'react';
import { formatMoney } from '../../core/data/settings-store';
import type { CurrentStaff } from '../../core/data/session-context';
import { fromPennies, toPennies } from '../../core/logic/money';
import type { PickerCatalogue, PickerItem } from '../data/stock-items';
import type { ContactChoice, CustomerLike } from '../logic/customer-link';
import { colourSwatch, COLOURS } from '../logic/device-names';
import { CHECKLIST_ITEMS, CHECKLIST_VALUES, formatPattern, LOCK_TYPES, parsePattern, untestedChecklist, type LockType } from '../logic/intake-checklist';
import type { ContactRow, CustomFieldRow, IntakeFormData } from '../logic/intake-form';
import { addRepairItem, fitsAccessories, fitsRepairWork, NOT_IN_PICKER_MESSAGE, pickerListsOf, STAFF_NEEDED_FOR_ITEMS } from '../logic/repair-items';
import type { ChecklistValue, RepairItem } from '../logic/repair-record';
import { NoteLog, PatternGrid } from './parts';

export type Update = (patch: Partial<IntakeFormData>) => void;

export function CustomerSection({
  form,
  update,
  customers,
  previousContacts,
}: {
  form: IntakeFormData;
  update: Update;
  customers: readonly CustomerLike[];
  previousContacts: readonly ContactChoice[];
}) {
  const [search, setSearch] = useState('');
  const [choosing, setChoosing] = useState(false);
  const found = useMemo(() => {
    const q = search.trim().toLowerCase();
    if (q.length < 2) return [];
    return customers
      .filter((c) => [c.name, c.first_name, c.last_name, c.mobile, c.email, c.company_name].some((v) => String(v ?? '').toLowerCase().includes(q)))
      .slice(0, 8);
  }, [customers, search]);
  const setContact = (index: number, patch: Partial<ContactRow>) => update({ repair_contacts: form.repair_contacts.map((row, i) => (i === index ? { ...row, ...patch } : row)) });
  return (
    <section className="card" aria-label="Customer">
      <div className="section-title">
        <h3>Customer</h3>
        {form.customer_id ? (
          <span className="hint">
            Linked to a saved customer{' '}
            <button type="button" className="link-button" onClick={() => update({ customer_id: null })}>
              Unlink
            </button>
          </span>
        ) : null}
      </div>
      <div className="field wide">
        <input type="search" placeholder="Find a saved customer by name, mobile or e-mail" value={search} onChange={(event) => setSearch(event.target.value)} aria-label="Find customer" />
        {found.length ? (
          <div className="picker-results">
            {found.map((c) => (
              <button
                key={c.id}
                type="button"
                onClick={() => {
                  update({
                    customer_id: c.id,
                    customer_first_name: String(c.first_name ?? ''),
                    customer_last_name: String(c.last_name ?? ''),
                    mobile: String(c.mobile ?? ''),
                    email: String(c.email ?? ''),
                    company_name: String(c.company_name ?? ''),
                  });
                  setSearch('');
                }}
              >
                <span>{c.name || [c.first_name, c.last_name].filter(Boolean).join(' ') || 'Customer'}</span>
                <small>{[c.mobile, c.email].filter(Boolean).join(' · ')}</small>
              </button>
            ))}
          </div>
        ) : null}
      </div>
      <div className="form-grid">
        <label>
          <span>First name</span>
          <input name="customer_first_name" value={form.customer_first_name} onChange={(e) => update({ customer_first_name: e.target.value })} autoComplete="off" />
        </label>
        <label>
          <span>Surname</span>
          <input name="customer_last_name" value={form.customer_last_name} onChange={(e) => update({ customer_last_name: e.target.value })} autoComplete="off" />
        </label>
        <label>
          <span>Mobile</span>
          <input name="mobile" type="tel" value={form.mobile} onChange={(e) => update({ mobile: e.target.value })} autoComplete="off" />
        </label>
        <label>
          <span>Email</span>
          <input name="email" type="email" value={form.email} onChange={(e) => update({ email: e.target.value })} autoComplete="off" />
        </label>
        <label>
          <span>Company</span>
          <input name="company_name" value={form.company_name} onChange={(e) => update({ company_name: e.target.value })} autoComplete="off" />
        </label>
      </div>
      <div className="row-list" style={{ marginTop: '0.75rem' }}>
        {form.repair_contacts.map((row, i) => (
          <div className="row" key={i}>
            <select aria-label="Contact type" value={row.type} onChange={(e) => setContact(i, { type: e.target.value === 'email' ? 'email' : 'phone' })}>
              <option value="phone">Phone</option>
              <option value="email">Email</option>
            </select>
            <input aria-label="Contact label" placeholder="Label, e.g. Work" value={row.label} onChange={(e) => setContact(i, { label: e.target.value })} />
            <input aria-label="Contact value" value={row.value} onChange={(e) => setContact(i, { value: row.type === 'email' ? e.target.value.toLowerCase() : e.target.value })} />
            <button type="button" aria-label="Remove contact" onClick={() => update({ repair_contacts: form.repair_contacts.filter((_, j) => j !== i) })}>
              ×
            </button>
          </div>
        ))}
        <div className="inline">
          <button type="button" onClick={() => update({ repair_contacts: [...form.repair_contacts, { type: 'phone', label: '', value: '' }] })}>
            + Add contact
          </button>
          {previousContacts.length ? (
            <button type="button" onClick={() => setChoosing(!choosing)}>
              Choose from previous contacts…
            </button>
          ) : null}
        </div>
        {choosing ? (
          <div className="picker-results">
            {previousContacts.map((c) => (
              <button
                key={`${c.type}:${c.value}`}
                type="button"
                onClick={() => {
                  update({ repair_contacts: [...form.repair_contacts, { type: c.type, label: c.label, value: c.value }] });
                  setChoosing(false);
                }}
              >
                <span>{c.label}</span>
                <small>{c.value}</small>
              </button>
            ))}
          </div>
        ) : null}
      </div>
    </section>
  );
}

export function DeviceSection({
  form,
  update,
  makeOptions,
  modelOptions,
  onNewMake,
  onNewModel,
  idLabel,
  idPlaceholder,
}: {
  form: IntakeFormData;
  update: Update;
  makeOptions: readonly string[];
  modelOptions: readonly string[];
  onNewMake: (name: string) => void;
  onNewModel: (name: string) => void;
  idLabel: string;
  idPlaceholder: string;
}) {
  const [adding, setAdding] = useState<'make' | 'model' | null>(null);
  const [newName, setNewName] = useState('');
  const colours = form.colour.split('/').map((c) => c.trim()).filter(Boolean);
  return (
    <section className="card" aria-label="Device">
      <h3>Device</h3>
      <div className="form-grid">
        <label>
          <span>Make</span>
          <input name="device_make" list="repair-make-options" value={form.device_make} onChange={(e) => update({ device_make: e.target.value })} autoComplete="off" />
          <button type="button" className="link-button add-name" onClick={() => setAdding('make')}>
            + New make
          </button>
          <datalist id="repair-make-options">
            {makeOptions.map((make) => (
              <option key={make} value={make} />
            ))}
          </datalist>
        </label>
        <label>
          <span>Model</span>
          <input name="device_model" list="repair-model-options" value={form.device_model} onChange={(e) => update({ device_model: e.target.value })} autoComplete="off" />
          <button type="button" className="link-button add-name" onClick={() => setAdding('model')}>
            + New model
          </button>
          <datalist id="repair-model-options">
            {modelOptions.map((model) => (
              <option key={model} value={model} />
            ))}
          </datalist>
        </label>
        <label>
          <span>
            Colour{' '}
            {colours.map((c) => (
              <i key={c} className="swatch" style={{ background: colourSwatch(c) }} />
            ))}
          </span>
          <input name="colour" list="repair-colour-options" value={form.colour} onChange={(e) => update({ colour: e.target.value })} autoComplete="off" placeholder="One colour, or two as Black/White" />
          <datalist id="repair-colour-options">
            {COLOURS.map((c) => (
              <option key={c.name} value={c.name} />
            ))}
          </datalist>
        </label>
        <label>
          <span>{idLabel}</span>
          <input name="imei" value={form.imei} placeholder={idPlaceholder} onChange={(e) => update({ imei: e.target.value })} autoComplete="off" />
        </label>
        <label>
          <span>Serial number</span>
          <input name="serial_number" value={form.serial_number} onChange={(e) => update({ serial_number: e.target.value })} autoComplete="off" />
        </label>
        <label className="checkbox">
          <input type="checkbox" checked={form.device_in_possession} onChange={(e) => update({ device_in_possession: e.target.checked })} />
          Device is in the shop
        </label>
      </div>
      {adding ? (
        <div className="inline" style={{ marginTop: '0.6rem' }}>
          <input aria-label={adding === 'make' ? 'New make' : 'New model'} placeholder={adding === 'make' ? 'Full name of the make' : 'Full name of the model'} value={newName} onChange={(e) => setNewName(e.target.value)} autoFocus />
          <button
            type="button"
            className="primary"
            disabled={!newName.trim()}
            onClick={() => {
              if (adding === 'make') onNewMake(newName.trim());
              else onNewModel(newName.trim());
              setAdding(null);
              setNewName('');
            }}
          >
            Add
          </button>
          <button type="button" onClick={() => setAdding(null)}>
            Cancel
          </button>
        </div>
      ) : null}
    </section>
  );
}

export function LockSection({ form, update }: { form: IntakeFormData; update: Update }) {
  const [shown, setShown] = useState(false);
  return (
    <section className="card" aria-label="Lock">
      <h3>Device lock</h3>
      <div className="form-grid">
        <label>
          <span>Lock type</span>
          <select name="lock_type" value={form.lock_type} onChange={(e) => update({ lock_type: e.target.value as LockType })}>
            {LOCK_TYPES.map((lock) => (
              <option key={lock.key} value={lock.key}>
                {lock.label}
              </option>
            ))}
          </select>
        </label>
        {form.lock_type === 'pin' || form.lock_type === 'password' ? (
          <label>
            <span>{form.lock_type === 'pin' ? 'PIN' : 'Password'}</span>
            <div className="inline">
              <input name="pin" type={shown ? 'text' : 'password'} value={form.pin} onChange={(e) => update({ pin: e.target.value })} autoComplete="off" />
              <button type="button" onClick={() => setShown(!shown)}>
                {shown ? 'Hide' : 'Show'}
              </button>
            </div>
          </label>
        ) : null}
      </div>
      {form.lock_type === 'pattern' ? (
        <div className="inline" style={{ alignItems: 'flex-start', marginTop: '0.5rem', gap: '1rem' }}>
          <PatternGrid dots={parsePattern(form.lock_pattern)} onChange={(dots) => update({ lock_pattern: formatPattern(dots) })} />
          <div className="field">
            <span>Pattern</span>
            <input aria-label="Pattern" value={form.lock_pattern} onChange={(e) => update({ lock_pattern: e.target.value })} placeholder="e.g. 1-5-9" />
            <button type="button" onClick={() => update({ lock_pattern: '' })}>
              Clear pattern
            </button>
          </div>
        </div>
      ) : null}
    </section>
  );
}

export function ChecklistSection({ form, update }: { form: IntakeFormData; update: Update }) {
  return (
    <section className="card" aria-label="Checklist">
      <div className="section-title">
        <h3>Intake checklist</h3>
        <label className="checkbox">
          <input
            type="checkbox"
            checked={form.master_untested}
            onChange={(e) => update(e.target.checked ? { master_untested: true, intake_checklist: untestedChecklist() } : { master_untested: false })}
          />
          All untested
        </label>
      </div>
      <div className="checklist">
        {CHECKLIST_ITEMS.map((item) => (
          <label key={item.key} className="checklist-row">
            {item.label}
            <select
              aria-label={item.label}
              disabled={form.master_untested}
              value={form.intake_checklist[item.key] ?? 'UNTESTED'}
              data-value={form.intake_checklist[item.key] ?? 'UNTESTED'}
              onChange={(e) => update({ intake_checklist: { ...form.intake_checklist, [item.key]: e.target.value as ChecklistValue } })}
            >
              {CHECKLIST_VALUES.map((value) => (
                <option key={value} value={value}>
                  {value === 'UNTESTED' ? 'Untested' : value === 'PASS' ? 'Pass' : value === 'FAIL' ? 'Fail' : 'N/A'}
                </option>
              ))}
            </select>
          </label>
        ))}
      </div>
    </section>
  );
}

export function LogSection({ title, log, pending, onPending, onAdd, placeholder, testId }: { title: string; log: string; pending: string; onPending: (text: string) => void; onAdd: () => void; placeholder: string; testId: string }) {
  return (
    <section className="card" aria-label={title}>
      <h3>{title}</h3>
      <NoteLog log={log} testId={`${testId}-log`} />
      <div className="note-add">
        <textarea aria-label={title} data-testid={testId} value={pending} placeholder={placeholder} onChange={(e) => onPending(e.target.value)} rows={2} />
        <button type="button" disabled={!pending.trim()} onClick={onAdd}>
          Add
        </button>
      </div>
    </section>
  );
}

export function ItemsSection({
  form,
  update,
  catalogue,
  settings,
  staff,
  repairCategory,
  pickerMode,
  onPickerMode,
  onError,
}: {
  form: IntakeFormData;
  update: Update;
  catalogue: PickerCatalogue;
  settings: Record<string, unknown> | null;
  staff: CurrentStaff | null;
  repairCategory: string;
  pickerMode: 'repair' | 'accessory';
  onPickerMode: (mode: 'repair' | 'accessory') => void;
  onError: (message: string) => void;
}) {
  const [search, setSearch] = useState('');
  const lists = pickerListsOf(settings?.repair_picker_categories);
  const offered = useMemo(() => {
    const q = search.trim().toLowerCase();
    return catalogue.items
      .filter((item) => (pickerMode === 'repair' ? fitsRepairWork(item, lists, catalogue.folderIds) : fitsAccessories(item, lists, catalogue.folderIds)))
      .filter((item) => !q || item.name.toLowerCase().includes(q) || (item.barcode ?? '').toLowerCase().includes(q))
      .slice(0, 30);
  }, [catalogue, lists, pickerMode, search]);
  const addItem = (item: PickerItem, kind: 'repair' | 'accessory' = pickerMode) => {
    if (!staff) return onError(STAFF_NEEDED_FOR_ITEMS);
    update({ repair_items: addRepairItem(form.repair_items, lineOf(item, kind, staff, repairCategory)) });
  };
  const setLine = (index: number, patch: Partial<RepairItem>) => update({ repair_items: form.repair_items.map((line, i) => (i === index ? { ...line, ...patch } : line)) });
  const total = fromPennies(form.repair_items.reduce((sum, line) => sum + toPennies(line.price) * line.qty, 0));
  return (
    <section className="card" aria-label="Parts and accessories">
      <div className="section-title">
        <h3>Parts, services and accessories</h3>
        <div className="segmented" role="group" aria-label="Picker">
          <button type="button" className={pickerMode === 'repair' ? 'active' : undefined} onClick={() => onPickerMode('repair')}>
            Repair work
          </button>
          <button type="button" className={pickerMode === 'accessory' ? 'active' : undefined} onClick={() => onPickerMode('accessory')}>
            Accessories
          </button>
        </div>
      </div>
      <input type="search" aria-label="Find stock item" placeholder="Find an item by name or barcode — or scan it" value={search} onChange={(e) => setSearch(e.target.value)} />
      {search.trim() ? (
        <div className="picker-results" data-testid="item-picker">
          {offered.length ? (
            offered.map((item) => (
              <button
                key={item.id}
                type="button"
                onClick={() => {
                  addItem(item);
                  setSearch('');
                }}
              >
                <span>{item.name}</span>
                <small>
                  {item.category ?? ''} · {formatMoney(item.price)}
                  {item.stockLevel !== null ? ` · ${item.stockLevel} in stock` : ''}
                </small>
              </button>
            ))
          ) : (
            <p className="hint" style={{ padding: '0.5rem' }}>
              {catalogue.items.some((item) => item.name.toLowerCase().includes(search.trim().toLowerCase())) ? NOT_IN_PICKER_MESSAGE : 'No stock item matches.'}
            </p>
          )}
        </div>
      ) : null}
      {form.repair_items.length ? (
        <table className="item-table" data-testid="repair-items">
          <thead>
            <tr>
              <th>Item</th>
              <th>Kind</th>
              <th className="num">Qty</th>
              <th className="num">Price</th>
              <th className="num">Total</th>
              <th aria-label="Remove" />
            </tr>
          </thead>
          <tbody>
            {form.repair_items.map((line, i) => (
              <tr key={`${line.inventory_id}-${i}`}>
                <td>{line.name}</td>
                <td>{line.item_kind === 'accessory' ? 'Accessory' : 'Repair'}</td>
                <td className="num">
                  <input type="number" min={1} step={1} aria-label={`Quantity of ${line.name}`} value={line.qty} onChange={(e) => setLine(i, { qty: Math.max(1, Math.round(Number(e.target.value) || 1)) })} />
                </td>
                <td className="num">
                  <input type="number" min={0} step={0.01} aria-label={`Price of ${line.name}`} value={line.price} onChange={(e) => setLine(i, { price: Math.max(0, Number(e.target.value) || 0) })} />
                </td>
                <td className="num">{formatMoney(fromPennies(toPennies(line.price) * line.qty))}</td>
                <td>
                  <button type="button" aria-label={`Remove ${line.name}`} onClick={() => update({ repair_items: form.repair_items.filter((_, j) => j !== i) })}>
                    ×
                  </button>
                </td>
              </tr>
            ))}
            <tr>
              <td colSpan={4}>Items total</td>
              <td className="num">{formatMoney(total)}</td>
              <td />
            </tr>
          </tbody>
        </table>
      ) : null}
    </section>
  );
}

/** A stock item as a new line of the job. */
export function lineOf(item: PickerItem, kind: 'repair' | 'accessory', staff: CurrentStaff, repairCategory: string, price = item.price): RepairItem {
  return {
    inventory_id: item.id,
    name: item.name,
    category: item.category ?? (kind === 'repair' ? repairCategory : null),
    qty: 1,
    price,
    list_price: item.price > 0 ? item.price : null,
    added_at: new Date().toISOString(),
    added_by_staff_id: staff.id,
    added_by_staff_name: staff.name,
    item_kind: kind,
  };
}

export function ExtrasSection({ form, update, extras, staff }: { form: IntakeFormData; update: Update; extras: ReadonlyArray<{ key: string; label: string }>; staff: CurrentStaff | null }) {
  if (!extras.length) return null;
  return (
    <section className="card" aria-label="Extras">
      <h3>Extras sold</h3>
      <div className="inline" style={{ flexWrap: 'wrap', gap: '1rem' }}>
        {extras.map((extra) => (
          <label key={extra.key} className="checkbox">
            <input
              type="checkbox"
              checked={form.extras[extra.key]?.value === true}
              onChange={(e) =>
                update({
                  extras: {
                    ...form.extras,
                    [extra.key]: e.target.checked ? { value: true, staff_id: staff?.id ?? null, staff_name: staff?.name ?? null, added_at: new Date().toISOString() } : { value: false, staff_id: null, staff_name: null, added_at: null },
                  },
                })
              }
            />
            {extra.label}
            {form.extras[extra.key]?.value && form.extras[extra.key]?.staff_name ? <span className="hint">({form.extras[extra.key]!.staff_name})</span> : null}
          </label>
        ))}
      </div>
    </section>
  );
}

export function CustomFieldsSection({ form, update }: { form: IntakeFormData; update: Update }) {
  const set = (index: number, patch: Partial<CustomFieldRow>) => update({ custom_fields: form.custom_fields.map((row, i) => (i === index ? { ...row, ...patch } : row)) });
  return (
    <section className="card" aria-label="Custom fields">
      <h3>Custom fields</h3>
      <div className="row-list">
        {form.custom_fields.map((row, i) => (
          <div className="row two" key={i}>
            <input aria-label="Field name" placeholder="Name" value={row.key} onChange={(e) => set(i, { key: e.target.value })} />
            <input aria-label="Field value" placeholder="Value" value={row.value} onChange={(e) => set(i, { value: e.target.value })} />
            <button type="button" aria-label="Remove field" onClick={() => update({ custom_fields: form.custom_fields.filter((_, j) => j !== i) })}>
              ×
            </button>
          </div>
        ))}
        <div>
          <button type="button" onClick={() => update({ custom_fields: [...form.custom_fields, { key: '', value: '' }] })}>
            + Add field
          </button>
        </div>
      </div>
    </section>
  );
}
