/** The framed page of a feature that is not built yet: its title and nothing else. */
export function EmptyPage({ title }: { title: string }) {
  return (
    <section className="page page-empty" data-testid="empty-page">
      <h1>{title}</h1>
    </section>
  );
}
