/**
 * The receipt printer part of the Hardware settings: in the desktop program
 * the choice of a system printer; in a browser the USB, serial and Bluetooth
 * pairings, the local print server and the network printer; everywhere a
 * test print and a drawer test.
 */
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { isDesktopShell, isNativeAndroid, isNativeApp, isNativeIos } from '../../core/data/backend-client';
import { beginBusy, endBusy } from '../../core/data/tab-busy-guard';
import { useSettings } from '../../core/views/SettingsProvider';
import { buildPrintDebugReport, printerChoices, scanOutcome, testPrintMessage } from '../logic/hardware-settings';
import { DETONG_VENDOR_ID } from '../logic/cash-drawer';
import { errorText } from '../logic/print-messages';
import { isStarPrinterName, type PrinterInfo } from '../logic/printer-names';
import { isMockUsbPrinterEnabled, readMockPrintHistory, setMockUsbPrinterEnabled } from '../data/mobile-usb-plugin';
import {
  getNativePlatform,
  getUsbPrintingStatus,
  installUsbPrintingSupport,
  listNativePrinters,
  removeStarQueue,
  windowsPrintDiagnose,
  type UsbPrintingStatus,
} from '../data/native-bridge';
import {
  clearPrintLog,
  clearUsbRestartHint,
  getNativePrinter,
  getNativePrinterKind,
  getPairedSerialPrinter,
  getPairedUsbPrinter,
  getTcpPrinter,
  hasUsbRestartHint,
  markUsbRestartHint,
  readPrintLog,
  setNativePrinter,
  setPairedUsbPrinter,
  setTcpPrinter,
  TCP_PRINTER_PORT,
} from '../data/printer-settings';
import { alignWindowsPrinter, openCashDrawer, printReceipt, serialPrinter, usbPrinter } from '../data/receipt-printer';
import { receiptRendering } from '../data/receipt-rendering';
import { version as APP_VERSION } from '../../../package.json';
import './printer-section.css';

/** Pairing waits on the browser's device chooser; the locks must not close over it. */
const PAIRING_BUSY_MS = 180_000;

/** One line of feedback under the section's controls. */
function useMessage() {
  const [message, setMessage] = useState<{ text: string; ok: boolean } | null>(null);
  const say = useCallback((text: string, ok = true) => setMessage({ text, ok }), []);
  const view = message ? (
    <p className={message.ok ? 'printer-message' : 'printer-message printer-message-error'} role="status" data-testid="printer-message">
      {message.text}
    </p>
  ) : null;
  return { say, view };
}

/** Runs an action with a button label while it runs; the button is disabled meanwhile. */
function useRunning() {
  const [running, setRunning] = useState<string | null>(null);
  const run = useCallback(async (name: string, action: () => Promise<void>) => {
    setRunning(name);
    try {
      await action();
    } finally {
      setRunning(null);
    }
  }, []);
  return { running, run };
}

function Card({ title, tag, state, children, testId }: { title: string; tag?: string; state?: string; children: ReactNode; testId?: string }) {
  return (
    <div className="printer-card" data-testid={testId}>
      <div className="printer-card-head">
        <h3>{title}</h3>
        {tag ? <span className="printer-tag">{tag}</span> : null}
        {state ? <span className={`printer-state printer-state-${state.toLowerCase().replace(/[^a-z]+/g, '-')}`}>{state}</span> : null}
      </div>
      {children}
    </div>
  );
}

/** Shows receipt HTML as it will print and offers the browser's print dialog. */
function PrintPreview({ html, onClose }: { html: string; onClose: () => void }) {
  const frame = useRef<HTMLIFrameElement>(null);
  return (
    <div className="lock-overlay" role="dialog" aria-modal="true" aria-label="Print preview" data-testid="print-preview">
      <div className="printer-preview">
        <iframe ref={frame} title="Receipt preview" srcDoc={html} sandbox="allow-modals allow-same-origin" />
        <div className="printer-actions">
          <button type="button" className="primary" onClick={() => frame.current?.contentWindow?.print()}>
            Print
          </button>
          <button type="button" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}

/** Test Print and the drawer test, shared by the desktop and browser parts. */
function TestButtons({ say, disabled, run, running }: { say: (text: string, ok?: boolean) => void; disabled?: boolean } & ReturnType<typeof useRunning>) {
  const { settings } = useSettings();
  const [preview, setPreview] = useState<string | null>(null);
  const testPrint = () =>
    run('test', async () => {
      let data;
      try {
        data = receiptRendering().sampleReceiptData(settings);
      } catch (error) {
        say(errorText(error) || 'Print failed', false);
        return;
      }
      const result = await printReceipt(data, (html) => setPreview(html));
      if (result.success) {
        clearUsbRestartHint();
        say(testPrintMessage(result.method));
      } else say(result.error || 'Print failed', false);
    });
  const drawer = () =>
    run('drawer', async () => {
      const result = await openCashDrawer();
      say(result.success ? 'Cash drawer opened.' : result.error || 'Print failed', result.success);
    });
  return (
    <>
      <button type="button" className="primary" disabled={disabled || running !== null} onClick={testPrint}>
        {running === 'test' ? 'Printing…' : ' Test Print'}
      </button>
      <button type="button" disabled={disabled || running !== null} onClick={drawer}>
        {running === 'drawer' ? 'Opening…' : 'Open Cash Drawer'}
      </button>
      {preview !== null ? <PrintPreview html={preview} onClose={() => setPreview(null)} /> : null}
    </>
  );
}

function DesktopPrinterCard() {
  const { say, view } = useMessage();
  const busy = useRunning();
  const { running, run } = busy;
  const [printers, setPrinters] = useState<PrinterInfo[] | null>(null);
  const [selected, setSelected] = useState(() => ({ name: getNativePrinter(), kind: getNativePrinterKind() }));
  const [windows, setWindows] = useState(false);
  const [usbStatus, setUsbStatus] = useState<UsbPrintingStatus | null>(null);
  const [restartHint, setRestartHint] = useState(hasUsbRestartHint());
  const [report, setReport] = useState<string | null>(null);

  const remember = (name: string | null, kind?: string) => {
    setNativePrinter(name, kind);
    setSelected({ name: getNativePrinter(), kind: getNativePrinterKind() });
  };

  const scan = useCallback(
    () =>
      run('scan', async () => {
        const onWindows = (await getNativePlatform()) === 'windows';
        setWindows(onWindows);
        try {
          const outcome = scanOutcome(await listNativePrinters(), getNativePrinter(), onWindows);
          setPrinters(outcome.printers);
          if (outcome.store !== undefined) remember(outcome.store?.name ?? null, outcome.store?.kind);
          if (outcome.message) say(outcome.message, !!outcome.store);
        } catch (error) {
          setPrinters([]);
          say(errorText(error) || 'Failed to list printers', false);
        }
        if (onWindows) {
          setUsbStatus(await getUsbPrintingStatus().catch(() => null));
          setRestartHint(hasUsbRestartHint());
        }
      }),
    [run, say],
  );

  useEffect(() => {
    void scan();
  }, [scan]);

  const choose = async (name: string) => {
    if (!name) {
      remember(null);
      say('Printer cleared');
      return;
    }
    const printer = printers?.find((p) => p.name === name);
    let message = `Printer set to: ${name}`;
    if (windows && isStarPrinterName(name)) {
      const aligned = await alignWindowsPrinter(name, printer?.kind);
      remember(aligned.name, aligned.kind);
      if (aligned.name !== name) message += ` (Star USB → Windows queue "${aligned.name}" for printing)`;
    } else {
      remember(name, printer?.kind);
    }
    say(message);
  };

  const install = () =>
    run('install', async () => {
      try {
        const text = await installUsbPrintingSupport();
        markUsbRestartHint();
        setRestartHint(true);
        say(`${text} Then restart your PC once before Test Print.`);
      } catch (error) {
        say(errorText(error) || 'USB support install failed', false);
      }
    });

  const copyDebug = () =>
    run('debug', async () => {
      try {
        const name = getNativePrinter();
        const kind = getNativePrinterKind() ?? null;
        const text = buildPrintDebugReport({
          generatedAt: new Date().toISOString(),
          appVersion: APP_VERSION,
          inDesktopShell: true,
          platform: await getNativePlatform(),
          userAgent: navigator.userAgent,
          printer: name,
          kind,
          shiftDots: receiptRendering().deviceShiftDots(),
          usbStatus: await getUsbPrintingStatus().catch((e: unknown) => ({ error: errorText(e) })),
          printers: await listNativePrinters().catch((e: unknown) => ({ error: errorText(e) })),
          aligned: name ? await alignWindowsPrinter(name, kind).catch((e: unknown) => ({ error: errorText(e) })) : undefined,
          diagnosis: (await windowsPrintDiagnose(name ?? ''))?.lines ?? null,
          log: readPrintLog(),
        });
        setReport(text);
        await navigator.clipboard.writeText(text);
        say('Windows print debug copied to clipboard. Paste it in your support message (or use View below).');
      } catch (error) {
        say(errorText(error) || 'Could not build print debug report.', false);
      }
    });

  const removeQueue = () =>
    run('remove', async () => {
      try {
        say(await removeStarQueue());
      } catch (error) {
        say(errorText(error) || 'Could not remove the Tillora Star queue', false);
        return;
      }
      await scan();
    });

  const choices = printerChoices(printers ?? []);
  const listed = (printers?.length ?? 0) > 0;
  const starQueueListed = printers?.some((p) => p.kind === 'spooler' && isStarPrinterName(p.name)) ?? false;
  const usbListed = printers?.some((p) => p.kind === 'usb') ?? false;

  return (
    <Card title="Thermal Receipt Printer" tag="Desktop App" testId="desktop-printer-card">
      <p className="hint">
        Plug your Star TSP100/TSP143 into USB and power it on, then click Scan for Printers. You do not need to install a Star driver from the web — the desktop app uses bundled USB support (UsbDk), the
        same idea as the Android app.
      </p>
      {windows && usbStatus ? (
        <p className="hint">
          {usbStatus.usbdk_installed ? '✓ USB support installed' : 'USB support not installed yet'}
          {selected.kind === 'usb' ? <> · Printer mode: direct USB (driverless)</> : null}
        </p>
      ) : null}
      {windows && usbStatus?.usbdk_installed && selected.kind === 'usb' && !starQueueListed ? (
        <p className="printer-note">
          UsbDk alone is not opening this Star. Install the Star TSP100 futurePRNT driver from Star Micronics (creates a Windows printer queue). Re-scan, select the Star TSP spooler queue (not &quot;USB
          0003&quot;), then Test Print. Use a USB 2.0 port and restart the PC once if you have not since USB support install.
        </p>
      ) : null}
      {windows && restartHint && usbStatus?.usbdk_installed ? (
        <p className="printer-note">
          Restart your PC once after installing USB support — Windows needs a full restart before direct USB printing works. Then unplug/replug the printer, Re-scan, and Test Print.{' '}
          <button
            type="button"
            className="link-button"
            onClick={() => {
              clearUsbRestartHint();
              setRestartHint(false);
            }}
          >
            I have restarted — hide this
          </button>
        </p>
      ) : null}
      {windows && usbStatus && !usbStatus.usbdk_installed && usbListed ? (
        <p className="printer-note">One-time setup: Click Install USB support, approve the Windows admin prompt, wait about 30 seconds, restart your PC, then Re-scan and Test Print.</p>
      ) : null}
      {listed ? (
        <>
          <label className="printer-field">
            Receipt printer
            <select data-testid="printer-select" value={selected.name ?? ''} disabled={running !== null} onChange={(event) => void choose(event.target.value)}>
              <option value="">Select printer...</option>
              {choices.map((choice) => (
                <option key={choice.name} value={choice.name}>
                  {choice.label}
                </option>
              ))}
              {selected.name && !choices.some((c) => c.name === selected.name) ? <option value={selected.name}>{selected.name}</option> : null}
            </select>
          </label>
          {selected.name ? (
            <p className="printer-selected" data-testid="printer-selected">
              ✓ Selected: {selected.name}
              {selected.kind === 'usb' ? ' (direct USB)' : ''}
            </p>
          ) : null}
          <div className="printer-actions">
            <button type="button" disabled={running !== null} onClick={() => void scan()}>
              {running === 'scan' ? 'Scanning…' : 'Re-scan'}
            </button>
            <button type="button" disabled={running !== null} onClick={install}>
              {running === 'install' ? 'Starting…' : 'Install USB support'}
            </button>
            <TestButtons say={say} disabled={!selected.name} {...busy} />
            {windows ? (
              <>
                <button type="button" disabled={running !== null} onClick={copyDebug}>
                  {running === 'debug' ? 'Building…' : 'Copy print debug'}
                </button>
                <button type="button" disabled={running !== null} onClick={removeQueue} title="Deletes the app's Generic/Text Tillora POS Star TSP queue if Windows still has it. Does not run on scan or print.">
                  Remove Tillora Star queue
                </button>
                <button
                  type="button"
                  onClick={() => {
                    clearPrintLog();
                    say('Print debug log cleared.');
                  }}
                >
                  Clear log
                </button>
              </>
            ) : null}
          </div>
          {windows ? (
            <details className="printer-report">
              <summary>View last print debug report</summary>
              <pre>{report ?? '(no report yet — use Copy print debug)'}</pre>
            </details>
          ) : null}
        </>
      ) : (
        <>
          <div className="printer-actions">
            <button type="button" disabled={running !== null} onClick={() => void scan()}>
              {running === 'scan' ? 'Scanning…' : 'Scan for Printers'}
            </button>
            <button type="button" disabled={running !== null} onClick={install}>
              {running === 'install' ? 'Starting…' : 'Install USB support'}
            </button>
          </div>
          {printers !== null ? <p className="hint">No printers detected yet. Ensure the printer is powered on and connected via USB, then re-scan.</p> : null}
        </>
      )}
      {view}
    </Card>
  );
}

function BrowserPrinterCards() {
  const { say, view } = useMessage();
  const busy = useRunning();
  const { running, run } = busy;
  // A paired DeTong is a label printer: its pairing belongs to the label settings.
  const [usbPaired, setUsbPaired] = useState(() => {
    const paired = getPairedUsbPrinter();
    return paired?.vendorId === DETONG_VENDOR_ID ? null : paired;
  });
  const [serialPaired, setSerialPaired] = useState(getPairedSerialPrinter);
  const [usbConnected, setUsbConnected] = useState(false);
  const [mock, setMock] = useState(isMockUsbPrinterEnabled);
  const ios = isNativeIos();
  const android = isNativeAndroid();
  const usbSupported = android || (typeof navigator !== 'undefined' && 'usb' in navigator);
  const serialSupported = serialPrinter.isSupported();

  // A paired printer is found again in the background when the section opens.
  useEffect(() => {
    const paired = getPairedUsbPrinter();
    if (paired?.vendorId === DETONG_VENDOR_ID) {
      setPairedUsbPrinter(null);
    } else if (paired) {
      void usbPrinter.reconnectUsbPrinter().then(setUsbConnected);
    }
    if (getPairedSerialPrinter()) void serialPrinter.reconnectSerialPrinter();
  }, []);

  const pairUsb = () => {
    if (ios) return say('USB thermal printers are not supported on iOS. Use a network printer or share receipts.', false);
    return run('usb', async () => {
      beginBusy(PAIRING_BUSY_MS);
      try {
        const paired = await usbPrinter.pairUsbPrinter();
        if (paired) {
          setUsbPaired(paired);
          setUsbConnected(true);
          say(`Receipt printer paired: ${paired.productName}`);
        }
      } catch (error) {
        const text = errorText(error);
        if (/access denied|driver may be blocking/i.test(text)) {
          say(
            'USB access denied — the Windows Star driver usually blocks browser USB. Use the Windows desktop app for silent prints, or Serial / Browser Print below. Uninstalling the Star driver frees Web USB (desktop app still prints via Windows).',
            false,
          );
        } else say(text || 'USB pairing failed', false);
      } finally {
        endBusy();
      }
    });
  };

  const pairSerial = (any: boolean) => {
    if (isNativeApp()) return say('Serial ports require the Windows or macOS desktop app.', false);
    if (!serialSupported) return say('Web Serial not supported. Use Chrome/Edge.', false);
    return run(any ? 'bluetooth' : 'serial', async () => {
      try {
        const paired = any ? await serialPrinter.pairAnySerialPort(9600) : await serialPrinter.pairSerialPrinter(9600);
        if (paired) {
          setSerialPaired(paired);
          say(`${any ? 'Paired Bluetooth/Serial port' : 'Paired serial port'} at ${paired.baudRate}bps`);
        }
      } catch (error) {
        say(errorText(error) || (any ? 'Bluetooth/Serial pairing failed' : 'Serial pairing failed'), false);
      }
    });
  };

  const downloadMock = () => {
    const latest = readMockPrintHistory().at(-1);
    if (!latest) return say('No mock prints yet. Print a receipt first.', false);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([latest.base64], { type: 'text/plain' }));
    link.download = `mock-print-${latest.timestamp}.b64`;
    link.click();
    URL.revokeObjectURL(link.href);
    return say(`Downloaded mock print (${latest.size} bytes)`);
  };

  const usbState = running === 'usb' ? 'Scanning…' : !usbSupported ? 'Not Supported' : usbConnected || (android && usbPaired) ? 'Connected' : 'Disconnected';
  const serialState = android ? 'Desktop Only' : serialPaired ? 'Paired' : 'Disconnected';

  return (
    <div className="printer-browser" data-testid="browser-printer-cards">
      <h3 className="printer-subhead">Receipt / Till Printer</h3>
      <div className="printer-cards">
        {ios ? (
          <Card title="USB Printer" testId="usb-card">
            <p className="hint">USB thermal printers are not supported on iOS. Use a network printer or share receipts.</p>
          </Card>
        ) : (
          <Card title="USB Printer" state={usbState} testId="usb-card">
            <button type="button" disabled={!usbSupported || running !== null} onClick={pairUsb}>
              {running === 'usb' ? 'Scanning…' : 'Scan for USB'}
            </button>
          </Card>
        )}
        {android ? (
          <Card title="Mock USB Printer" state={mock ? 'Active' : 'Off'} testId="mock-card">
            <p className="hint">Simulates a Star TSP100 for testing in the Android emulator. Print data is saved locally as base64.</p>
            <div className="printer-actions">
              <button
                type="button"
                onClick={() => {
                  setMockUsbPrinterEnabled(!mock);
                  setMock(!mock);
                  say(mock ? 'Mock printer disabled.' : 'Mock printer enabled. Tap "Scan for USB" to pair.');
                }}
              >
                {mock ? 'Disable Mock' : 'Enable Mock'}
              </button>
              <button type="button" onClick={downloadMock}>
                Download Latest
              </button>
            </div>
          </Card>
        ) : null}
        <Card title="Serial COM Port" state={serialState} testId="serial-card">
          <button type="button" disabled={android || running !== null} onClick={() => pairSerial(false)}>
            {running === 'serial' ? 'Scanning…' : 'Scan Serial Port'}
          </button>
        </Card>
        <Card title="Bluetooth Printer" state={running === 'bluetooth' ? 'Scanning…' : !serialSupported ? 'Not Supported' : 'Disconnected'} testId="bluetooth-card">
          <button type="button" disabled={running !== null} onClick={() => pairSerial(true)}>
            {running === 'bluetooth' ? 'Scanning…' : 'Scan for Bluetooth'}
          </button>
        </Card>
      </div>
      {usbPaired || serialPaired ? (
        <ul className="printer-connections" data-testid="printer-connections">
          {usbPaired ? (
            <li>
              <span>
                <strong>USB Receipt</strong> {usbPaired.productName}
              </span>
              <button
                type="button"
                onClick={() =>
                  void usbPrinter.disconnectUsbPrinter().then(() => {
                    setUsbPaired(null);
                    setUsbConnected(false);
                  })
                }
              >
                Remove
              </button>
            </li>
          ) : null}
          {serialPaired ? (
            <li>
              <span>
                <strong>Serial</strong> Serial @ {serialPaired.baudRate}bps
              </span>
              <button type="button" onClick={() => void serialPrinter.disconnectSerialPrinter().then(() => setSerialPaired(null))}>
                Remove
              </button>
            </li>
          ) : null}
        </ul>
      ) : null}
      <div className="printer-actions">
        <TestButtons say={say} {...busy} />
      </div>
      {view}
    </div>
  );
}

function NetworkPrinterForm() {
  const [host, setHost] = useState(() => getTcpPrinter()?.host ?? '');
  const { say, view } = useMessage();
  return (
    <>
      <div className="printer-card printer-server" data-testid="local-print-server">
        <h3>Local Print Server (Recommended for Windows)</h3>
        <p className="hint">If the Star driver blocks browser access, run our tiny local print server on this computer. It receives jobs from the browser and prints through the driver.</p>
        <ol>
          <li>Download scripts/print-server.py from the repo</li>
          <li>Install Python, then run: pip install pywin32 pyserial</li>
          <li>Run: python print-server.py</li>
          <li>Click Test Print — it will print silently via the local server</li>
        </ol>
        <p className="hint">The server auto-detects your Star printer and sends raw ESC/POS data through the Windows driver.</p>
      </div>
      <div className="printer-card" data-testid="network-printer">
        <h3>Network Printer (Ethernet)</h3>
        <p className="hint">If your printer is connected via Ethernet/WiFi, enter its IP address for silent printing from any device.</p>
        <form
          className="printer-inline"
          onSubmit={(event) => {
            event.preventDefault();
            const value = host.trim();
            if (value) {
              setTcpPrinter({ host: value, port: TCP_PRINTER_PORT });
              say(`Network printer ${value} saved`);
            } else {
              setTcpPrinter(null);
              say('Network printer cleared');
            }
          }}
        >
          <input type="text" aria-label="Printer IP address" placeholder="e.g. 192.168.1.100" value={host} onChange={(event) => setHost(event.target.value)} />
          <button type="submit">Save IP</button>
        </form>
        {view}
      </div>
    </>
  );
}

/** The receipt printer settings of this device. */
export function PrinterSection() {
  if (isDesktopShell()) return <DesktopPrinterCard />;
  return (
    <>
      <BrowserPrinterCards />
      <NetworkPrinterForm />
    </>
  );
}
