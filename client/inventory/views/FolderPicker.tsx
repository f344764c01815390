import { useMemo, useState } from 'react';
import { createFolder } from '../data/till-buttons-store';
import { searchText } from '../logic/inventory-list';
import type { PosService } from '../logic/stock-records';
import { pickableFolders } from '../logic/till-buttons';

/**
 * Choosing the till folders an item appears in: search by path, name or
 * barcode, tick any number, or make a folder on the spot.
 */
export function FolderPicker({
  shopId,
  buttons,
  selected,
  onChange,
  disabled = false,
  single = false,
}: {
  shopId: string;
  buttons: readonly PosService[];
  selected: readonly string[];
  onChange: (ids: string[]) => void;
  disabled?: boolean;
  /** Pick one folder (or the top level) instead of several. */
  single?: boolean;
}) {
  const [query, setQuery] = useState('');
  const [newName, setNewName] = useState('');
  const [newParent, setNewParent] = useState('');
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const folders = useMemo(() => pickableFolders(buttons), [buttons]);
  const shown = useMemo(() => {
    const words = searchText(query).split(' ').filter(Boolean);
    if (!words.length) return folders;
    return folders.filter(({ folder, path }) => {
      const text = searchText(`${path} ${folder.name} ${folder.barcode ?? ''}`);
      return words.every((word) => text.includes(word));
    });
  }, [folders, query]);

  const toggle = (id: string) => {
    if (single) return onChange(selected.includes(id) ? [] : [id]);
    onChange(selected.includes(id) ? selected.filter((s) => s !== id) : [...selected, id]);
  };

  const create = async () => {
    setCreating(true);
    setError(null);
    const result = await createFolder({ shopId, name: newName, parentId: newParent || null });
    setCreating(false);
    if (!result.ok) return setError(result.error);
    setNewName('');
    onChange(single ? [result.folder.id] : [...selected, result.folder.id]);
  };

  return (
    <div className="folder-picker" data-testid="folder-picker">
      <input type="search" placeholder="Search folders by path, name or barcode" value={query} onChange={(e) => setQuery(e.target.value)} disabled={disabled} aria-label="Search folders" />
      <div className="folder-list">
        {single ? (
          <label className="folder-option">
            <input type="radio" checked={selected.length === 0} onChange={() => onChange([])} disabled={disabled} />
            <span>Top Level</span>
          </label>
        ) : null}
        {shown.map(({ folder, path }) => (
          <label key={folder.id} className="folder-option">
            <input type={single ? 'radio' : 'checkbox'} checked={selected.includes(folder.id)} onChange={() => toggle(folder.id)} disabled={disabled} />
            <span>{path}</span>
          </label>
        ))}
        {!shown.length && !single ? <p className="hint">{folders.length ? 'No folder matches.' : 'No till folders yet — make the first one below.'}</p> : null}
      </div>
      {!disabled ? (
        <div className="folder-new">
          <input placeholder="New folder name" value={newName} onChange={(e) => setNewName(e.target.value)} aria-label="New folder name" />
          <select value={newParent} onChange={(e) => setNewParent(e.target.value)} aria-label="Inside">
            <option value="">Top Level</option>
            {folders.map(({ folder, path }) => (
              <option key={folder.id} value={folder.id}>
                {path}
              </option>
            ))}
          </select>
          <button type="button" onClick={() => void create()} disabled={creating}>
            Add folder
          </button>
        </div>
      ) : null}
      {error ? <p className="form-error" style={{ padding: '0 0.5rem 0.5rem' }}>{error}</p> : null}
    </div>
  );
}
