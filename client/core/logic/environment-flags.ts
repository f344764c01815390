/** Which kind of program the page runs in, decided from plain facts about the page. */

/** What the page knows about its surroundings at the moment of asking. */
export interface PageEnvironment {
  /** The desktop program's bridge object is present on the window. */
  hasDesktopBridge: boolean;
  /** A native mobile wrapper reports that it runs on a native platform. */
  nativePlatform: boolean;
  userAgent: string;
}

const APP_MARK = 'Tillora POS';

export function isDesktopShellIn(env: PageEnvironment): boolean {
  return env.hasDesktopBridge;
}

export function isNativeMobileIn(env: PageEnvironment): boolean {
  if (env.nativePlatform) return true;
  return /Tillora POS.*(iPhone|iPad|Android)/i.test(env.userAgent);
}

export function isNativeAppIn(env: PageEnvironment): boolean {
  return env.hasDesktopBridge || env.nativePlatform || env.userAgent.includes(APP_MARK);
}

export function isNativeIosIn(env: PageEnvironment): boolean {
  return isNativeMobileIn(env) && /iPhone|iPad|iPod/.test(env.userAgent);
}

export function isNativeAndroidIn(env: PageEnvironment): boolean {
  return isNativeMobileIn(env) && env.userAgent.includes('Android');
}

/** Inside the desktop program or a mobile wrapper: server routes then go to the product web origin. */
export function usesProductOriginIn(env: PageEnvironment): boolean {
  return env.hasDesktopBridge || isNativeMobileIn(env) || env.nativePlatform;
}
