import { memo, useCallback, useDeferredValue, useMemo, useState } from 'react';
import { formatMoneyIn } from '../../core/logic/format';
import { isFolder, isUntracked, searchEntries, SEARCH_FIRST_PAGE, sortButtons, type SortMode, type TillButton } from '../logic/catalogue';
import type { TillStockItem } from '../logic/basket-lines';
import { searchWords } from '../logic/search';
import type { TillData } from './use-till-data';

export type CatalogueMode = 'categories' | 'inventory';

interface Props {
  data: TillData;
  currency: string;
  mode: CatalogueMode;
  onMode: (mode: CatalogueMode) => void;
  sortMode: SortMode;
  onSortMode: (mode: SortMode) => void;
  compact: boolean;
  onButton: (button: TillButton) => void;
  onItem: (item: TillStockItem, button?: TillButton) => void;
}

function stockNote(item: TillStockItem): string {
  if (isUntracked(item)) return 'Not counted';
  const level = Number(item.stock_level) || 0;
  return level <= 0 ? 'Out of stock' : `${level} in stock`;
}

type ItemsByButton = ReadonlyMap<string, readonly TillStockItem[]>;

function buttonDetail(button: TillButton, itemsByButton: ItemsByButton, currency: string): string {
  if (isFolder(button)) return 'Folder';
  const linked = itemsByButton.get(button.id) ?? [];
  if (linked.length === 1) {
    const item = linked[0]!;
    return `${item.is_variable_price ? 'Price on sale' : formatMoneyIn(Number(button.price) > 0 ? Number(button.price) : Number(item.retail_price) || 0, currency)} · ${stockNote(item)}`;
  }
  if (linked.length > 1) return `${linked.length} products`;
  return Number(button.price) > 0 ? formatMoneyIn(Number(button.price) || 0, currency) : '';
}

function ButtonTile({ button, itemsByButton, currency, onTap }: { button: TillButton; itemsByButton: ItemsByButton; currency: string; onTap: (button: TillButton) => void }) {
  return (
    <button
      type="button"
      className={`pos-tile${isFolder(button) ? ' folder' : ''}`}
      style={button.tile_bg_color ? { background: button.tile_bg_color, borderColor: button.tile_border_color ?? undefined } : undefined}
      onClick={() => onTap(button)}
      data-testid="pos-tile"
    >
      <span className="pos-tile-name">{button.name}</span>
      <span className="pos-tile-detail">{buttonDetail(button, itemsByButton, currency)}</span>
    </button>
  );
}

function ItemTile({ item, currency, onTap }: { item: TillStockItem; currency: string; onTap: (item: TillStockItem) => void }) {
  return (
    <button type="button" className="pos-tile item" onClick={() => onTap(item)} data-testid="pos-tile">
      <span className="pos-tile-name">{item.item_name}</span>
      <span className="pos-tile-detail">
        {item.is_variable_price ? 'Price on sale' : formatMoneyIn(Number(item.retail_price) || 0, currency)} · {stockNote(item)}
      </span>
    </button>
  );
}

interface SearchResultsProps {
  query: string;
  buttons: readonly TillButton[];
  items: readonly TillStockItem[];
  shown: number;
  compact: boolean;
  currency: string;
  itemsByButton: ItemsByButton;
  onButton: (button: TillButton) => void;
  onItem: (item: TillStockItem) => void;
  onMore: () => void;
}

/**
 * The first page of search results. Kept apart so the render of each typed
 * character (before its results are worked out) does not redraw the tiles.
 */
const SearchResults = memo(function SearchResults({ query, buttons, items, shown, compact, currency, itemsByButton, onButton, onItem, onMore }: SearchResultsProps) {
  const count = buttons.length + items.length;
  return (
    <div className={`pos-tiles${compact ? ' compact' : ''}`} data-testid="pos-search-results" data-query={query}>
      {count === 0 ? <p className="hint pos-empty">No products found for “{query.trim()}”.</p> : null}
      {buttons.slice(0, shown).map((button) => (
        <ButtonTile key={button.id} button={button} itemsByButton={itemsByButton} currency={currency} onTap={onButton} />
      ))}
      {items.slice(0, Math.max(0, shown - buttons.length)).map((item) => (
        <ItemTile key={`item-${item.id}`} item={item} currency={currency} onTap={onItem} />
      ))}
      {count > shown ? (
        <button type="button" className="pos-more" onClick={onMore}>
          Show more ({count - shown})
        </button>
      ) : null}
    </div>
  );
});

/** Folders, tiles, the plain item list and the search of the till. */
export function CatalogueView({ data, currency, mode, onMode, sortMode, onSortMode, compact, onButton, onItem }: Props) {
  const [path, setPath] = useState<TillButton[]>([]);
  const [query, setQuery] = useState('');
  const [shown, setShown] = useState(SEARCH_FIRST_PAGE);
  const deferredQuery = useDeferredValue(query);
  const folderId = path.at(-1)?.id ?? null;
  const itemsByButton = data.catalogue.itemsByButton;

  const results = useMemo(() => {
    const words = searchWords(deferredQuery);
    if (words.length === 0) return null;
    return { buttons: searchEntries(data.buttonEntries, words), items: searchEntries(data.stockEntries, words) };
  }, [data.buttonEntries, data.stockEntries, deferredQuery]);
  const onMore = useCallback(() => setShown((n) => n + SEARCH_FIRST_PAGE), []);

  const tiles = useMemo(() => {
    if (mode !== 'categories') return [];
    return sortButtons(data.tree.contents(folderId), sortMode, data.popularity);
  }, [data.popularity, data.tree, folderId, mode, sortMode]);
  // Stock items linked straight to the open folder show beside its buttons.
  const folderItems = useMemo(() => (folderId ? (itemsByButton.get(folderId) ?? []) : []), [itemsByButton, folderId]);

  const tapButton = (button: TillButton) => (isFolder(button) ? setPath((current) => [...current, button]) : onButton(button));
  const renderButton = (button: TillButton) => <ButtonTile key={button.id} button={button} itemsByButton={itemsByButton} currency={currency} onTap={tapButton} />;
  const renderItem = (item: TillStockItem) => <ItemTile key={`item-${item.id}`} item={item} currency={currency} onTap={onItem} />;

  return (
    <section className="pos-catalogue" aria-label="Catalogue">
      <div className="pos-catalogue-bar">
        <input
          type="search"
          className="pos-search"
          placeholder="Search products and services…"
          aria-label="Search products and services"
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setShown(SEARCH_FIRST_PAGE);
          }}
        />
        <div className="pos-segmented" role="group" aria-label="Catalogue view">
          <button type="button" aria-pressed={mode === 'categories'} onClick={() => onMode('categories')}>
            Folders
          </button>
          <button type="button" aria-pressed={mode === 'inventory'} onClick={() => onMode('inventory')}>
            All items
          </button>
        </div>
        <select aria-label="Sort" value={sortMode} onChange={(e) => onSortMode(e.target.value as SortMode)}>
          <option value="alpha">A–Z</option>
          <option value="popular">Most sold</option>
          <option value="custom">Custom order</option>
        </select>
      </div>

      {results ? (
        <SearchResults
          query={deferredQuery}
          buttons={results.buttons}
          items={results.items}
          shown={shown}
          compact={compact}
          currency={currency}
          itemsByButton={itemsByButton}
          onButton={onButton}
          onItem={onItem}
          onMore={onMore}
        />
      ) : mode === 'inventory' ? (
        <div className={`pos-tiles${compact ? ' compact' : ''}`}>
          {data.catalogue.items.length === 0 ? <p className="hint pos-empty">No stock items yet.</p> : null}
          {data.catalogue.items.slice(0, shown).map(renderItem)}
          {data.catalogue.items.length > shown ? (
            <button type="button" className="pos-more" onClick={onMore}>
              Show more ({data.catalogue.items.length - shown})
            </button>
          ) : null}
        </div>
      ) : (
        <>
          <nav className="pos-breadcrumb" aria-label="Folders">
            <button type="button" className="link-button" onClick={() => setPath([])} disabled={path.length === 0}>
              All
            </button>
            {path.map((folder, i) => (
              <span key={folder.id}>
                {' › '}
                <button type="button" className="link-button" disabled={i === path.length - 1} onClick={() => setPath(path.slice(0, i + 1))}>
                  {folder.name}
                </button>
              </span>
            ))}
          </nav>
          <div className={`pos-tiles${compact ? ' compact' : ''}`}>
            {tiles.length === 0 && folderItems.length === 0 ? <p className="hint pos-empty">{data.loaded ? 'Nothing in this folder yet.' : 'Loading…'}</p> : null}
            {tiles.map(renderButton)}
            {folderItems.map(renderItem)}
          </div>
        </>
      )}
    </section>
  );
}
