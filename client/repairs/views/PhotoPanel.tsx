/** A repair's photos: chosen from files or taken with the camera, shown, removed. */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useStatusToast } from '../../core/views/StatusToast';
import { addRepairPhotos, listRepairPhotos, preparePhoto, removeRepairPhoto, type RepairPhoto } from '../data/photos';
import { ACCEPTED_PHOTO_TYPES, editorGeometry, INITIAL_EDITOR_STATE, MAX_PHOTOS_AT_ONCE, pushHistory, queuedPhotosMessage, rotated, zoomed, type EditorState } from '../logic/photo-rules';
import { Sheet, useOnline } from './parts';

export function PhotoPanel({ shopId, repairId, readOnly = false }: { shopId: string; repairId: string; readOnly?: boolean }) {
  const { showStatus } = useStatusToast();
  const online = useOnline();
  const [photos, setPhotos] = useState<RepairPhoto[]>([]);
  const [busy, setBusy] = useState(false);
  const [camera, setCamera] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  const [version, setVersion] = useState(0);
  const reload = useCallback(async () => setVersion((v) => v + 1), []);
  useEffect(() => {
    let live = true;
    listRepairPhotos(shopId, repairId)
      .catch(() => [] as RepairPhoto[])
      .then((list) => live && setPhotos(list));
    return () => {
      live = false;
    };
  }, [shopId, repairId, online, version]);
  useEffect(() => () => photos.forEach((p) => p.pending && p.url.startsWith('blob:') && URL.revokeObjectURL(p.url)), [photos]);

  const add = async (files: ReadonlyArray<File | Awaited<ReturnType<typeof preparePhoto>>>) => {
    if (!files.length) return;
    setBusy(true);
    try {
      const result = await addRepairPhotos(shopId, repairId, files);
      if (result.refused) showStatus(`Only ${MAX_PHOTOS_AT_ONCE} photos can be added at a time; the first ${MAX_PHOTOS_AT_ONCE} were taken.`);
      if (result.errors.length) showStatus(result.errors[0]!);
      else if (result.queued) showStatus(queuedPhotosMessage(result.queued));
      else if (result.uploaded) showStatus('Photos uploaded.');
      await reload();
    } finally {
      setBusy(false);
    }
  };

  return (
    <div data-testid="photo-panel">
      <div className="section-title">
        <h3>Photos</h3>
        {!readOnly ? (
          <>
            <button type="button" disabled={busy} onClick={() => input.current?.click()}>
              {busy ? 'Adding…' : 'Add photos'}
            </button>
            <button type="button" disabled={busy} onClick={() => setCamera(true)}>
              Take photo
            </button>
            <input
              ref={input}
              type="file"
              hidden
              multiple
              accept={ACCEPTED_PHOTO_TYPES.join(',')}
              data-testid="photo-input"
              onChange={(event) => {
                const files = [...(event.target.files ?? [])];
                event.target.value = '';
                void add(files);
              }}
            />
          </>
        ) : null}
      </div>
      {photos.length ? (
        <div className="photo-strip">
          {photos.map((photo) => (
            <div key={photo.key} className="photo-thumb" data-testid="photo-thumb">
              <img src={photo.url} alt={photo.filename} />
              {photo.pending ? <span className="photo-tag">Waiting to upload</span> : null}
              {!readOnly ? (
                <button
                  type="button"
                  aria-label={`Remove ${photo.filename}`}
                  onClick={async () => {
                    const error = await removeRepairPhoto(shopId, photo);
                    if (error) showStatus(error);
                    await reload();
                  }}
                >
                  ×
                </button>
              ) : null}
            </div>
          ))}
        </div>
      ) : (
        <p className="hint">No photos yet.</p>
      )}
      {camera ? (
        <PhotoEditor
          onClose={() => setCamera(false)}
          onDone={(blob) => {
            setCamera(false);
            void add([{ name: `camera-${Date.now()}.jpg`, type: 'image/jpeg', blob }]);
          }}
        />
      ) : null}
    </div>
  );
}

/** Takes a photo with the rear camera, then lets it be turned, cropped square and zoomed, with undo. */
function PhotoEditor({ onClose, onDone }: { onClose: () => void; onDone: (blob: Blob) => void }) {
  const video = useRef<HTMLVideoElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [shot, setShot] = useState<ImageBitmap | null>(null);
  const [state, setState] = useState<EditorState>(INITIAL_EDITOR_STATE);
  const [history, setHistory] = useState<EditorState[]>([]);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (shot) return;
    let stream: MediaStream | null = null;
    let cancelled = false;
    const start = async () => {
      try {
        stream = await navigator.mediaDevices.getUserMedia({ video: { facingMode: 'environment', width: { ideal: 1280 }, height: { ideal: 720 } } });
        if (cancelled) return stream.getTracks().forEach((t) => t.stop());
        if (video.current) {
          video.current.srcObject = stream;
          await video.current.play().catch(() => undefined);
        }
      } catch {
        setError('The camera could not be opened. Allow camera access, or add photos from files.');
      }
    };
    void start();
    return () => {
      cancelled = true;
      stream?.getTracks().forEach((t) => t.stop());
    };
  }, [shot]);

  useEffect(() => {
    if (!shot || !canvas.current) return;
    const g = editorGeometry(shot.width, shot.height, state);
    const c = canvas.current;
    c.width = g.outWidth;
    c.height = g.outHeight;
    const ctx = c.getContext('2d');
    if (!ctx) return;
    ctx.save();
    ctx.translate(c.width / 2, c.height / 2);
    ctx.rotate((state.rotation * Math.PI) / 180);
    const scale = Math.min(1, state.zoom);
    ctx.scale(scale, scale);
    ctx.drawImage(shot, g.sx, g.sy, g.sw, g.sh, -g.sw / 2, -g.sh / 2, g.sw, g.sh);
    ctx.restore();
  }, [shot, state]);

  const change = (next: EditorState) => {
    setHistory((h) => pushHistory(h, state));
    setState(next);
  };

  return (
    <Sheet title="Take photo" onClose={onClose} testId="photo-editor" narrow>
      <div className="photo-editor">
        {error ? <p className="form-error">{error}</p> : null}
        {!shot ? <video ref={video} playsInline muted /> : <canvas ref={canvas} />}
        <div className="editor-tools">
          {!shot ? (
            <button
              type="button"
              className="primary"
              disabled={!!error}
              onClick={async () => {
                if (video.current && video.current.videoWidth) setShot(await createImageBitmap(video.current));
              }}
            >
              Capture
            </button>
          ) : (
            <>
              <button type="button" onClick={() => change(rotated(state, false))}>
                ⟲ Rotate
              </button>
              <button type="button" onClick={() => change(rotated(state, true))}>
                ⟳ Rotate
              </button>
              <button type="button" onClick={() => change({ ...state, square: !state.square })}>
                {state.square ? 'Full frame' : 'Crop square'}
              </button>
              <label className="inline">
                Zoom
                <input type="range" min={0.3} max={5} step={0.1} value={state.zoom} onChange={(event) => change(zoomed(state, Number(event.target.value)))} />
              </label>
              <button
                type="button"
                disabled={!history.length}
                onClick={() => {
                  setState(history.at(-1)!);
                  setHistory((h) => h.slice(0, -1));
                }}
              >
                Undo
              </button>
              <button type="button" onClick={() => setShot(null)}>
                Retake
              </button>
              <button
                type="button"
                className="primary"
                onClick={() => canvas.current?.toBlob((blob) => blob && onDone(blob), 'image/jpeg', 0.85)}
              >
                Use photo
              </button>
            </>
          )}
        </div>
      </div>
    </Sheet>
  );
}
