/**
 * A private CUPS for printing tests: its own cupsd in a temporary directory,
 * reached through CUPS_SERVER, with raw queues whose device is a named pipe
 * that the test reads. A pipe keeps every job's bytes in order, so a receipt
 * and the drawer kick that follows it as a job of its own are both seen
 * (a plain device file is rewritten by every job).
 */
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, openSync } from 'node:fs';
import { chmod, mkdir, mkdtemp, rm, symlink, writeFile } from 'node:fs/promises';
import { Socket } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

/** Longest wait for the scheduler to come up or a job to reach its device. */
const CUPS_TIMEOUT_MS = 60_000;
const POLL_MS = 50;

// A raw queue without a driver runs no process for a job and so writes
// nothing to its device; this driver's only filter passes the bytes through.
const PASS_THROUGH_PPD = `*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TILLORA.PPD"
*Manufacturer: "Tillora"
*Product: "(Test Receipt)"
*ModelName: "Tillora Test Receipt"
*ShortNickName: "Tillora Test Receipt"
*NickName: "Tillora Test Receipt"
*PSVersion: "(3010.000) 0"
*cupsFilter: "application/vnd.cups-raw 0 gziptoany"
*OpenUI *PageSize: PickOne
*DefaultPageSize: Custom80
*PageSize Custom80/80x297mm: "<</PageSize[227 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: Custom80
*ImageableArea Custom80/80x297mm: "0 0 227 842"
*DefaultPaperDimension: Custom80
*PaperDimension Custom80/80x297mm: "227 842"
`;

/** Why a private CUPS cannot run here, or null when it can. */
export function cupsUnavailable(): string | null {
  if (process.getuid?.() !== 0) return 'a private cupsd needs root';
  if (!existsSync('/usr/sbin/cupsd')) return 'cupsd is not installed';
  return null;
}

/** A queue's device: every byte any job wrote, in order. */
export class PrintedBytes {
  private chunks: Buffer[] = [];
  constructor(private readonly socket: Socket) {
    socket.on('data', (chunk: Buffer) => this.chunks.push(chunk));
  }

  /** Everything received so far. */
  all(): Buffer {
    return Buffer.concat(this.chunks);
  }

  /** Forgets what was received, before the next step of a test. */
  clear(): void {
    this.chunks = [];
  }

  /** Waits until at least `size` bytes have arrived and answers them all. */
  async waitFor(size: number, timeout = CUPS_TIMEOUT_MS): Promise<Buffer> {
    const deadline = Date.now() + timeout;
    while (this.all().length < size) {
      if (Date.now() > deadline) throw new Error(`only ${this.all().length} of ${size} bytes reached the printer`);
      await new Promise((resolve) => setTimeout(resolve, POLL_MS));
    }
    return this.all();
  }

  close(): void {
    this.socket.destroy();
  }
}

export interface PrivateCups {
  /** CUPS_SERVER for programs that print here. */
  server: string;
  /** Adds a raw queue on a named pipe and answers what reaches it. */
  addQueue(name: string): Promise<PrintedBytes>;
  /** Runs a CUPS command against this scheduler (cupsdisable, cupsreject, lp, …); throws on failure. */
  run(program: string, args: string[]): string;
  /** Waits until the queue has no pending job. */
  waitIdle(queue: string): Promise<void>;
  stop(): Promise<void>;
}

export async function startPrivateCups(): Promise<PrivateCups> {
  const dir = await mkdtemp(path.join(tmpdir(), 'tillora-cups-'));
  await chmod(dir, 0o755);
  for (const sub of ['spool', 'tmp', 'cache', 'state', 'log', 'out', 'serverbin/backend']) await mkdir(path.join(dir, sub), { recursive: true });
  await chmod(path.join(dir, 'out'), 0o777);
  await chmod(path.join(dir, 'spool'), 0o777);
  await chmod(path.join(dir, 'tmp'), 0o1777);
  // Only the usb backend, so listing devices stays quick.
  await symlink('/usr/lib/cups/backend/usb', path.join(dir, 'serverbin/backend/usb'));
  for (const sub of ['daemon', 'filter', 'cgi-bin', 'notifier', 'monitor', 'driver']) {
    if (existsSync(`/usr/lib/cups/${sub}`)) await symlink(`/usr/lib/cups/${sub}`, path.join(dir, 'serverbin', sub));
  }
  const server = path.join(dir, 'cups.sock');
  await writeFile(
    path.join(dir, 'cupsd.conf'),
    `Listen ${server}\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n` +
      '<Location />\n  Order allow,deny\n  Allow all\n</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n',
  );
  await writeFile(
    path.join(dir, 'cups-files.conf'),
    `FileDevice Yes\nServerRoot ${dir}\nRequestRoot ${dir}/spool\nTempDir ${dir}/tmp\nCacheDir ${dir}/cache\nStateDir ${dir}/state\nServerBin ${dir}/serverbin\n` +
      `AccessLog ${dir}/log/access_log\nErrorLog ${dir}/log/error_log\nPageLog ${dir}/log/page_log\nUser lp\nGroup lp\nSystemGroup root\n`,
  );
  await writeFile(path.join(dir, 'receipt.ppd'), PASS_THROUGH_PPD);

  const env = { ...process.env, CUPS_SERVER: server };
  const cupsd: ChildProcess = spawn('/usr/sbin/cupsd', ['-f', '-c', path.join(dir, 'cupsd.conf'), '-s', path.join(dir, 'cups-files.conf')], { env, stdio: 'ignore' });
  const pipes: PrintedBytes[] = [];

  const run = (program: string, args: string[]): string => {
    const result = spawnSync(program, args, { env, encoding: 'utf8' });
    if (result.status !== 0) throw new Error(`${program} ${args.join(' ')} failed: ${result.stderr || result.error?.message}`);
    return result.stdout;
  };

  const deadline = Date.now() + CUPS_TIMEOUT_MS;
  while (!spawnSync('lpstat', ['-r'], { env, encoding: 'utf8' }).stdout?.includes('scheduler is running')) {
    if (cupsd.exitCode !== null || Date.now() > deadline) throw new Error('the private cupsd did not start');
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
  }

  return {
    server,
    run,
    async addQueue(name) {
      const device = path.join(dir, 'out', `${name}.pipe`);
      run('mkfifo', ['-m', '666', device]);
      // Held open for reading and writing, the pipe never reports an end
      // between jobs, and the scheduler's open of it never blocks.
      const bytes = new PrintedBytes(new Socket({ fd: openSync(device, 'r+'), readable: true, writable: false }));
      pipes.push(bytes);
      run('lpadmin', ['-p', name, '-E', '-v', `file:${device}`, '-P', path.join(dir, 'receipt.ppd')]);
      return bytes;
    },
    async waitIdle(queue) {
      const until = Date.now() + CUPS_TIMEOUT_MS;
      while (spawnSync('lpstat', ['-o', queue], { env, encoding: 'utf8' }).stdout.trim() !== '') {
        if (Date.now() > until) throw new Error(`jobs of ${queue} did not finish`);
        await new Promise((resolve) => setTimeout(resolve, POLL_MS));
      }
    },
    async stop() {
      for (const pipe of pipes) pipe.close();
      if (cupsd.exitCode === null) {
        const exited = new Promise((resolve) => cupsd.once('exit', resolve));
        cupsd.kill('SIGTERM');
        await exited;
      }
      await rm(dir, { recursive: true, force: true });
    },
  };
}
