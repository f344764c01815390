/**
 * A TCP proxy between the tills and the server that misbehaves on purpose:
 * it refuses connections, delays traffic and cuts connections after the
 * server has started to answer (the till never learns whether its write
 * landed). Decisions come from a seeded generator, so a failing run can be
 * repeated with its seed.
 */
import net from 'node:net';

export interface FaultSettings {
  /** Chance that a new connection is closed before anything is forwarded. */
  refuse: number;
  /** Chance that a connection is cut as soon as an answer of the server starts (rolled per answer). */
  cutAnswer: number;
  /** Largest delay added to each forwarded chunk, in ms. */
  maxDelayMs: number;
}

export const NO_FAULTS: FaultSettings = { refuse: 0, cutAnswer: 0, maxDelayMs: 0 };

/** A small seeded generator (mulberry32). */
export function seededRandom(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface FaultProxy {
  url: string;
  settings: FaultSettings;
  counts: { connections: number; refused: number; cut: number };
  close: () => Promise<void>;
}

export async function startFaultProxy(targetPort: number, seed: number, settings: FaultSettings): Promise<FaultProxy> {
  const random = seededRandom(seed);
  const counts = { connections: 0, refused: 0, cut: 0 };
  const sockets = new Set<net.Socket>();
  const proxy: FaultProxy = { url: '', settings: { ...settings }, counts, close: async () => {} };
  const delay = () => (proxy.settings.maxDelayMs ? Math.floor(random() * proxy.settings.maxDelayMs) : 0);

  const server = net.createServer((client) => {
    counts.connections++;
    sockets.add(client);
    client.on('close', () => sockets.delete(client));
    client.on('error', () => client.destroy());
    if (random() < proxy.settings.refuse) {
      counts.refused++;
      client.destroy();
      return;
    }
    const upstream = net.connect(targetPort, '127.0.0.1');
    sockets.add(upstream);
    upstream.on('close', () => {
      sockets.delete(upstream);
      client.destroy();
    });
    upstream.on('error', () => client.destroy());
    client.on('close', () => upstream.destroy());
    // Each direction keeps its own chain, so delayed chunks never overtake each other.
    let toServer = Promise.resolve();
    let toClient = Promise.resolve();
    const later = (chain: Promise<void>, write: () => void) =>
      chain.then(() => {
        const wait = delay();
        return wait ? new Promise<void>((resolve) => setTimeout(() => (write(), resolve()), wait)) : write();
      });
    client.on('data', (chunk) => {
      toServer = later(toServer, () => void (upstream.destroyed || upstream.write(chunk)));
    });
    upstream.on('data', (chunk) => {
      // Connections are kept alive for many requests: roll for every answer.
      if (Buffer.from(chunk).subarray(0, 5).toString('latin1') === 'HTTP/' && random() < proxy.settings.cutAnswer) {
        counts.cut++;
        client.destroy();
        upstream.destroy();
        return;
      }
      toClient = later(toClient, () => void (client.destroyed || client.write(chunk)));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address() as net.AddressInfo;
  proxy.url = `http://127.0.0.1:${address.port}`;
  proxy.close = () =>
    new Promise<void>((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(() => resolve());
    });
  return proxy;
}
