/** The plain card the sign-in pages are drawn on. */
import type { CSSProperties, ReactNode } from 'react';

const page: CSSProperties = { minHeight: '100vh', display: 'grid', placeItems: 'center', fontFamily: 'system-ui, sans-serif', background: '#f3f4f6', padding: '1rem' };
const card: CSSProperties = { width: '100%', maxWidth: 420, background: '#fff', borderRadius: 12, padding: '2rem', boxShadow: '0 1px 3px rgba(0,0,0,.12)' };
export const fieldStyle: CSSProperties = { display: 'block', width: '100%', padding: '0.6rem', margin: '0.25rem 0 0.9rem', border: '1px solid #d1d5db', borderRadius: 8, boxSizing: 'border-box', fontSize: '1rem' };
export const buttonStyle: CSSProperties = { width: '100%', padding: '0.7rem', border: 0, borderRadius: 8, background: '#059669', color: '#fff', fontSize: '1rem', cursor: 'pointer', marginBottom: '0.6rem' };
export const linkButtonStyle: CSSProperties = { background: 'none', border: 0, color: '#059669', cursor: 'pointer', padding: 0, fontSize: '0.95rem' };

export function AuthLayout({ title, children }: { title: string; children: ReactNode }) {
  return (
    <main style={page}>
      <section style={card}>
        <h1 style={{ fontSize: '1.4rem', marginTop: 0 }}>{title}</h1>
        {children}
      </section>
    </main>
  );
}

/** One message line: an error (announced) or a notice. */
export function Message({ error, notice }: { error?: string | null; notice?: string | null }) {
  if (error) return <p role="alert" data-testid="auth-error" style={{ color: '#b91c1c' }}>{error}</p>;
  if (notice) return <p role="status" data-testid="auth-notice" style={{ color: '#065f46' }}>{notice}</p>;
  return null;
}
