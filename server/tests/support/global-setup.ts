import type { TestProject } from 'vitest/node';
import { destroyBackend, startBackend, type Backend } from './backend';

declare module 'vitest' {
  export interface ProvidedContext {
    serverUrl: string;
    anonKey: string;
    serviceKey: string;
    jwtSecret: string;
    pgUrl: string;
    dataDir: string;
  }
}

let backend: Backend | undefined;

/** One backend for the whole suite; tests make their own shops and users. */
export async function setup(project: TestProject) {
  backend = await startBackend();
  project.provide('serverUrl', backend.url);
  project.provide('anonKey', backend.anonKey);
  project.provide('serviceKey', backend.serviceKey);
  project.provide('jwtSecret', backend.jwtSecret);
  project.provide('pgUrl', backend.pgUrl);
  project.provide('dataDir', backend.dataDir);
}

export async function teardown() {
  if (backend) await destroyBackend(backend);
}
