'use strict';
// Debian's Chromium, driven by playwright-core, for the browser tests: a
// persistent profile under the output directory, headless, no sandbox (the
// tests may run as root), and nothing that reaches out to the network by
// itself.  /usr/bin/chromium unless CHROMIUM names another binary.
const path = require('node:path');

const { chromium } = require('playwright-core');

const repoRoot = path.resolve(__dirname, '..', '..', '..');
const executablePath = process.env.CHROMIUM || '/usr/bin/chromium';

const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-dev-shm-usage',
];

// Where a test writes its screenshots and reports: the directory the
// environment variable envName names, else build/<name> in the repository.
function outputDir(envName, name) {
  return process.env[envName] || path.join(repoRoot, 'build', name);
}

// Resolves with the browser context and its page.
async function launch(profileDir) {
  const context = await chromium.launchPersistentContext(profileDir, {
    executablePath, headless: true, args: CHROMIUM_FLAGS, timeout: 60000,
  });
  const page = context.pages()[0] || await context.newPage();
  page.setDefaultTimeout(20000);
  return { context, page };
}

module.exports = { launch, outputDir };
