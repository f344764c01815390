/** The customer form: names, phone and e-mail, company, extra contacts and address. */
import { useState, type FormEvent } from 'react';
import { customerFormError, type ContactType, type CustomerForm } from '../logic/customer-record';

export function CustomerFormPanel({
  title,
  initial,
  saveLabel,
  onSave,
  onCancel,
}: {
  title: string;
  initial: CustomerForm;
  saveLabel: string;
  /** Saves the form; answers an error text to show, or null when done. */
  onSave: (form: CustomerForm) => Promise<string | null>;
  onCancel: () => void;
}) {
  const [form, setForm] = useState<CustomerForm>(initial);
  const [showCompany, setShowCompany] = useState(Boolean(initial.company_name));
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const set = <K extends keyof CustomerForm>(key: K, value: CustomerForm[K]) => setForm((current) => ({ ...current, [key]: value }));
  const setContact = (index: number, change: Partial<CustomerForm['contacts'][number]>) =>
    set(
      'contacts',
      form.contacts.map((contact, i) => (i === index ? { ...contact, ...change } : contact)),
    );

  async function submit(event: FormEvent) {
    event.preventDefault();
    const invalid = customerFormError(form);
    if (invalid) return setError(invalid);
    setError(null);
    setSaving(true);
    const failed = await onSave(form);
    setSaving(false);
    if (failed) setError(failed);
  }

  return (
    <form className="customer-form" onSubmit={submit} noValidate aria-label={title}>
      <h2>{title}</h2>
      <div className="form-grid">
        <label>
          First Name
          <input value={form.first_name} onChange={(e) => set('first_name', e.target.value)} autoFocus />
        </label>
        <label>
          Last Name
          <input value={form.last_name} onChange={(e) => set('last_name', e.target.value)} />
        </label>
        <label>
          Mobile
          <input type="tel" value={form.mobile} onChange={(e) => set('mobile', e.target.value)} />
        </label>
        <label>
          Email
          <input type="email" value={form.email} onChange={(e) => set('email', e.target.value)} />
        </label>
      </div>
      {showCompany ? (
        <label>
          Company Name
          <input value={form.company_name} onChange={(e) => set('company_name', e.target.value)} />
        </label>
      ) : (
        <button type="button" className="link-button" onClick={() => setShowCompany(true)}>
          + Company Name
        </button>
      )}
      <fieldset className="contact-rows">
        <legend>Extra contacts</legend>
        {form.contacts.map((contact, index) => (
          <div className="contact-row" key={index}>
            <select aria-label="Contact type" value={contact.type} onChange={(e) => setContact(index, { type: e.target.value as ContactType })}>
              <option value="phone">Phone</option>
              <option value="email">Email</option>
            </select>
            <input aria-label="Contact label" placeholder="Label (e.g. Work)" value={contact.label} onChange={(e) => setContact(index, { label: e.target.value })} />
            <input aria-label="Contact value" placeholder={contact.type === 'email' ? 'name@example.com' : '07700 900123'} value={contact.value} onChange={(e) => setContact(index, { value: e.target.value })} />
            <button type="button" aria-label="Remove contact" onClick={() => set('contacts', form.contacts.filter((_, i) => i !== index))}>
              ×
            </button>
          </div>
        ))}
        <button type="button" onClick={() => set('contacts', [...form.contacts, { type: 'phone', label: '', value: '' }])}>
          Add Contact
        </button>
      </fieldset>
      <label>
        Address
        <input value={form.address} onChange={(e) => set('address', e.target.value)} />
      </label>
      <div className="form-grid">
        <label>
          City
          <input value={form.city} onChange={(e) => set('city', e.target.value)} />
        </label>
        <label>
          Postcode
          <input value={form.postcode} onChange={(e) => set('postcode', e.target.value)} />
        </label>
      </div>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="form-actions">
        <button type="submit" className="primary" disabled={saving}>
          {saving ? 'Saving…' : saveLabel}
        </button>
        <button type="button" onClick={onCancel} disabled={saving}>
          Cancel
        </button>
      </div>
    </form>
  );
}
