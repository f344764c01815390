/**
 * Finding an existing customer by typing: the device's customers at once,
 * then the server's and — for a shop linked to a CRM — the CRM's. Used by
 * the repair intake and the till; choosing a CRM customer first brings them
 * into the shop.
 */
import { useEffect, useMemo, useRef, useState } from 'react';
import { keepLinkedCustomer, searchCustomersOnServer } from '../data/customers';
import { fetchCrmCustomers, linkCrmCustomer } from '../data/crm-link';
import { customerName, type Customer } from '../logic/customer-record';
import { buildCustomerIndex, searchCustomerIndex } from '../logic/customer-search';
import { crmPickerCustomer, type CrmCustomer } from '../logic/crm-customers';
import { useDebounced, useLocalCustomers } from './use-customers';
import './customers.css';

const SEARCH_SETTLE_MS = 300;

type Choice = { key: string; label: string; detail: string; sortName: string; customer: Customer | null; crm: CrmCustomer | null };

function sortName(first: string | null | undefined, last: string | null | undefined): string {
  return `${first ?? ''} ${last ?? ''}`.trim().toLowerCase();
}

export function CustomerPicker({
  shopId,
  crmConnected = false,
  onChoose,
  autoFocus = false,
}: {
  shopId: string;
  /** The shop is linked to a CRM workspace: its customers are searched too. */
  crmConnected?: boolean;
  onChoose: (customer: Customer) => void;
  autoFocus?: boolean;
}) {
  const { customers } = useLocalCustomers(shopId);
  const [text, setText] = useState('');
  const settled = useDebounced(text, SEARCH_SETTLE_MS);
  const [remote, setRemote] = useState<{ text: string; customers: Customer[]; crm: CrmCustomer[]; linked: Set<string> }>({ text: '', customers: [], crm: [], linked: new Set() });
  const [error, setError] = useState<string | null>(null);
  const asked = useRef(0);
  const index = useMemo(() => buildCustomerIndex(customers, { column: 'name', direction: 'asc' }), [customers]);

  useEffect(() => {
    const query = settled.trim();
    if (!query) return;
    const ticket = ++asked.current;
    void (async () => {
      const [server, crm] = await Promise.all([searchCustomersOnServer(shopId, query), crmConnected ? fetchCrmCustomers(shopId, query) : Promise.resolve(null)]);
      // An answer for an older text is dropped.
      if (ticket !== asked.current) return;
      setRemote({
        text: query,
        customers: server,
        crm: crm?.ok ? crm.crmCustomers : [],
        linked: new Set(crm?.ok ? crm.links.map((link) => link.crm_customer_id) : []),
      });
    })();
  }, [settled, shopId, crmConnected]);

  const choices: Choice[] = useMemo(() => {
    const query = settled.trim();
    if (!query) return [];
    const found = new Map<string, Customer>();
    for (const customer of searchCustomerIndex(index, query)) found.set(customer.id, customer);
    if (remote.text === query) for (const customer of remote.customers) if (!found.has(customer.id)) found.set(customer.id, customer);
    const list: Choice[] = [...found.values()].map((customer) => ({
      key: customer.id,
      label: customerName(customer),
      detail: [customer.mobile, customer.email, customer.company_name].filter(Boolean).join(' · '),
      sortName: sortName(customer.first_name, customer.last_name) || customerName(customer).toLowerCase(),
      customer,
      crm: null,
    }));
    if (remote.text === query) {
      for (const crm of remote.crm) {
        if (remote.linked.has(crm.id)) continue;
        const filled = crmPickerCustomer(crm);
        list.push({ key: `crm:${crm.id}`, label: filled.name, detail: ['CRM', filled.mobile, filled.email].filter(Boolean).join(' · '), sortName: sortName(filled.first_name, filled.last_name), customer: null, crm });
      }
    }
    return list.sort((a, b) => a.sortName.localeCompare(b.sortName));
  }, [index, remote, settled]);

  async function choose(choice: Choice) {
    setError(null);
    if (choice.customer) return onChoose(choice.customer);
    if (!choice.crm) return;
    const answer = await linkCrmCustomer(shopId, choice.crm.id).catch(() => ({ error: 'Could not link CRM customer' }));
    if ('customer' in answer) {
      await keepLinkedCustomer(answer.customer);
      onChoose(answer.customer);
    } else {
      setError(answer.error === 'Could not link CRM customer' ? answer.error : 'Could not link CRM customer into POS');
    }
  }

  return (
    <div className="customer-picker">
      <input type="search" aria-label="Search customers" placeholder="Name, phone or email…" value={text} onChange={(e) => setText(e.target.value)} autoFocus={autoFocus} />
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      {settled.trim() ? (
        choices.length ? (
          <ul className="picker-results" role="listbox" aria-label="Customers found">
            {choices.map((choice) => (
              <li key={choice.key}>
                <button type="button" role="option" aria-selected={false} onClick={() => void choose(choice)}>
                  <span>{choice.label}</span>
                  {choice.detail ? <small>{choice.detail}</small> : null}
                </button>
              </li>
            ))}
          </ul>
        ) : (
          <p className="hint">No customers found.</p>
        )
      ) : null}
    </div>
  );
}
