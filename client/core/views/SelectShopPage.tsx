/** "/select-shop": the shop picker, with the platform staff's invite form. */
import { useEffect, useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { shopTypeLabel } from '../logic/session-rules';
import { hashStaffPin } from '../logic/staff-pin';
import { INVITABLE_ROLES, inviteStaffError } from '../logic/sign-in-messages';
import { getSupabase } from '../data/backend-client';
import { useSession, type Shop } from '../data/session-context';
import { AuthLayout, buttonStyle, fieldStyle, linkButtonStyle, Message } from './AuthLayout';

function InviteStaffForm({ shop, onDone }: { shop: Shop; onDone: () => void }) {
  const [firstName, setFirstName] = useState('');
  const [lastName, setLastName] = useState('');
  const [email, setEmail] = useState('');
  const [role, setRole] = useState<(typeof INVITABLE_ROLES)[number]>('sales');
  const [pin, setPin] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent) {
    event.preventDefault();
    setError(null);
    setNotice(null);
    const invalid = inviteStaffError({ firstName, lastName, pin });
    if (invalid) return setError(invalid);
    setBusy(true);
    try {
      const pin_code_hash = await hashStaffPin(pin.trim());
      const { error: insertError } = await getSupabase()
        .from('staff')
        .insert({ shop_id: shop.id, first_name: firstName.trim(), last_name: lastName.trim(), email: email.trim() || null, role, pin_code_hash, is_active: true });
      if (insertError) setError(insertError.message || 'Failed to invite staff member.');
      else setNotice(`${firstName.trim()} ${lastName.trim()} has been invited as ${role}. They can log in using their staff PIN.`);
    } catch (caught) {
      setError((caught instanceof Error && caught.message) || 'Failed to invite staff member.');
    } finally {
      setBusy(false);
    }
  }

  return (
    <form onSubmit={submit} noValidate style={{ borderTop: '1px solid #e5e7eb', paddingTop: '0.8rem', marginTop: '0.8rem' }}>
      <label>
        First name
        <input style={fieldStyle} value={firstName} onChange={(e) => setFirstName(e.target.value)} />
      </label>
      <label>
        Last name
        <input style={fieldStyle} value={lastName} onChange={(e) => setLastName(e.target.value)} />
      </label>
      <label>
        Email (optional)
        <input style={fieldStyle} type="email" value={email} onChange={(e) => setEmail(e.target.value)} />
      </label>
      <label>
        Role
        <select style={fieldStyle} value={role} onChange={(e) => setRole(e.target.value as (typeof INVITABLE_ROLES)[number])}>
          {INVITABLE_ROLES.map((r) => (
            <option key={r} value={r}>
              {r}
            </option>
          ))}
        </select>
      </label>
      <p style={{ fontSize: '0.85rem', color: '#6b7280' }}>Directors and admins cannot be invited — they must be created in Settings → Staff.</p>
      <label>
        Initial PIN
        {/* Digits only, at most four, whether typed or pasted. */}
        <input style={fieldStyle} inputMode="numeric" type="password" placeholder="4-digit PIN" value={pin} onChange={(e) => setPin(e.target.value.replace(/\D/g, '').slice(0, 4))} />
      </label>
      <Message error={error} notice={notice} />
      <button style={buttonStyle} type="submit" disabled={busy}>
        Invite
      </button>
      <button style={linkButtonStyle} type="button" onClick={onDone}>
        Close
      </button>
    </form>
  );
}

export function SelectShopPage() {
  const navigate = useNavigate();
  const session = useSession();
  const [names, setNames] = useState<Record<string, string>>({});
  const [opening, setOpening] = useState<string | null>(null);
  const [inviting, setInviting] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const shopIds = session.shops.map((shop) => shop.id).join(',');

  useEffect(() => {
    if (session.loading) return;
    if (!session.user) navigate('/login', { replace: true });
    else if (session.activeShop && !opening) navigate('/dashboard', { replace: true });
  }, [session.loading, session.user, session.activeShop, opening, navigate]);

  // Display names come from the shops' settings rows, read for all listed shops at once.
  useEffect(() => {
    if (!shopIds) return;
    let cancelled = false;
    void Promise.resolve(getSupabase().from('shop_settings').select('shop_id, shop_name').in('shop_id', shopIds.split(','))).then(({ data }) => {
      if (cancelled || !data) return;
      const found: Record<string, string> = {};
      for (const row of data as { shop_id: string; shop_name: string | null }[]) if (row.shop_name?.trim()) found[row.shop_id] = row.shop_name.trim();
      setNames(found);
    });
    return () => {
      cancelled = true;
    };
  }, [shopIds]);

  async function open(shop: Shop) {
    setError(null);
    setOpening(shop.id);
    const result = await session.setActiveShop(shop.id);
    if (result.success) navigate('/dashboard', { replace: true });
    else {
      setOpening(null);
      setError('Failed to switch shop');
    }
  }

  if (session.loading || !session.shopsReady) {
    return <AuthLayout title="Select a shop">Loading…</AuthLayout>;
  }

  if (!session.shops.length) {
    return (
      <AuthLayout title="No Shops Found">
        <p>You don&apos;t have any shops yet. Create your first shop to get started.</p>
        <button style={buttonStyle} type="button" onClick={() => navigate('/get-started')}>
          Create Your First Shop
        </button>
      </AuthLayout>
    );
  }

  return (
    <AuthLayout title="Select a shop">
      <Message error={error} />
      <ul style={{ listStyle: 'none', padding: 0 }}>
        {session.shops.map((shop) => (
          <li key={shop.id} data-testid="shop-choice" style={{ border: '1px solid #e5e7eb', borderRadius: 8, padding: '0.8rem', marginBottom: '0.6rem' }}>
            <strong>{names[shop.id] ?? shop.name}</strong>
            <div style={{ color: '#6b7280', fontSize: '0.9rem' }}>{shopTypeLabel(shop.shop_type)}</div>
            {session.activeShop?.id === shop.id && <div style={{ color: '#059669' }}>Currently Active</div>}
            <button style={{ ...buttonStyle, marginTop: '0.5rem' }} type="button" disabled={opening !== null} onClick={() => void open(shop)}>
              {opening === shop.id ? 'Opening...' : 'Open Shop'}
            </button>
            {session.isAdmin && (
              <button style={linkButtonStyle} type="button" onClick={() => setInviting(inviting === shop.id ? null : shop.id)}>
                Invite Staff
              </button>
            )}
            {inviting === shop.id && <InviteStaffForm shop={shop} onDone={() => setInviting(null)} />}
          </li>
        ))}
      </ul>
      <p>
        <a href="/get-started?create_shop=1">Create New Shop</a>
      </p>
      <details>
        <summary>Join Another Shop</summary>
        <p>Ask your shop owner to invite you via Staff settings. You&apos;ll receive an email invitation.</p>
      </details>
    </AuthLayout>
  );
}
