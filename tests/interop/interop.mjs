// Drives the server binary with the protocol's reference TypeScript client
// over stdio, the way an assistant host does: handshake, tools/list (the
// client validates every definition), one call of every tool, failing calls,
// the two methods of the server's own through the generic request, and the
// end of the session.
//
// Usage: node interop.mjs /path/to/pavikbuilder-mcp
// Prints one line per check and a closing "interop: N passed, M failed" line;
// exits non-zero when any check failed.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { McpError, ResultSchema } from '@modelcontextprotocol/sdk/types.js';
import { AjvJsonSchemaValidator } from '@modelcontextprotocol/sdk/validation/ajv';

const TOOL_ORDER = [
  'file_read', 'file_write', 'file_edit', 'file_move', 'file_delete', 'file_search_glob',
  'file_search_grep', 'directory_list', 'git_info', 'build_command', 'shell_execute',
  'shell_classify', 'download_update',
];

let passed = 0;
let failed = 0;

function assert(cond, message) {
  if (!cond) throw new Error(message);
}

function assertEqual(got, want, what) {
  const g = JSON.stringify(got);
  const w = JSON.stringify(want);
  if (g !== w) throw new Error(`${what}: got ${g}, want ${w}`);
}

async function check(name, fn) {
  try {
    await fn();
    passed++;
    console.log(`ok   ${name}`);
  } catch (err) {
    failed++;
    console.log(`FAIL ${name}: ${err && err.stack ? err.stack : err}`);
  }
}

function commandExists(name) {
  try {
    execFileSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

// A small workspace: a Git repository with one commit and some changes on
// top of it, so that git_info and git/diffStats have something to report.
function makeWorkspace() {
  const ws = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'pavik-interop-')));
  const write = (rel, text) => {
    fs.mkdirSync(path.dirname(path.join(ws, rel)), { recursive: true });
    fs.writeFileSync(path.join(ws, rel), text);
  };
  write('README.md', 'alpha\nbeta\ngamma\n');
  write('src/main.c', 'int main(void) {\n  return 0;\n}\n');
  write('src/util.c', 'int helper(void) { return 42; }\n');
  write('.gitignore', 'ignored.log\n');
  write('ignored.log', 'noise\n');
  write('package.json', JSON.stringify({ name: 'tiny', version: '1.0.0', scripts: { build: 'echo tiny-build-ran' } }) + '\n');
  const git = (...args) => execFileSync('git', ['-c', 'user.name=t', '-c', 'user.email=t@example.invalid', ...args],
                                        { cwd: ws, stdio: 'ignore' });
  if (commandExists('git')) {
    git('init', '-q');
    git('add', '.');
    git('commit', '-q', '-m', 'initial');
    // One changed line in a tracked file, one untracked file of two lines.
    write('README.md', 'alpha\nBETA\ngamma\n');
    write('notes.txt', 'one\ntwo\n');
  }
  return ws;
}

function textOf(result) {
  assert(Array.isArray(result.content) && result.content.length === 1, 'exactly one content item');
  assertEqual(result.content[0].type, 'text', 'content type');
  return result.content[0].text;
}

function expectSuccess(result, what) {
  assert(result.isError !== true, `${what}: unexpected error result: ${JSON.stringify(result.content)}`);
  return textOf(result);
}

function expectError(result, prefix, what) {
  assertEqual(result.isError, true, `${what} isError`);
  const text = textOf(result);
  assert(text.startsWith(prefix), `${what}: text ${JSON.stringify(text)} does not start with ${JSON.stringify(prefix)}`);
  return text;
}

async function main() {
  const binary = process.argv[2];
  if (!binary) {
    console.error('usage: node interop.mjs /path/to/pavikbuilder-mcp');
    process.exit(2);
  }
  const ws = makeWorkspace();
  const haveGit = commandExists('git');
  const haveNpm = commandExists('npm');
  // A clean environment: no proxy settings (the download must go nowhere but
  // the loopback address) and no npm update check.
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: process.env.HOME ?? ws,
    NPM_CONFIG_UPDATE_NOTIFIER: 'false',
    NPM_CONFIG_FUND: 'false',
  };
  const transport = new StdioClientTransport({
    command: path.resolve(binary),
    args: ['--workspace-root', ws, '--log-level', 'debug'],
    env,
    stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr.on('data', (chunk) => { stderr += chunk.toString(); });
  const client = new Client({ name: 'pavik-interop', version: '1.0.0' });

  await check('handshake', async () => {
    await client.connect(transport);
    assertEqual(client.getServerVersion(), { name: 'ostrel-pavik-pavikbuilder-mcp', version: '0.1.0' }, 'serverInfo');
    assertEqual(client.getServerCapabilities(), { tools: { listChanged: true } }, 'capabilities');
  });
  // The child process, to see how it ends once the client has closed.
  const child = transport._process;
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

  const validators = new Map();
  await check('tools/list: thirteen tools in order, schemas accepted by the client', async () => {
    const { tools } = await client.listTools();
    assertEqual(tools.map((t) => t.name), TOOL_ORDER, 'tool names');
    const ajv = new AjvJsonSchemaValidator();
    for (const t of tools) {
      assertEqual(t.inputSchema.type, 'object', `${t.name} schema type`);
      assertEqual(t.inputSchema.additionalProperties, false, `${t.name} additionalProperties`);
      assert(typeof t.description === 'string' && t.description.length > 0, `${t.name} description`);
      validators.set(t.name, ajv.getValidator(t.inputSchema));
    }
  });

  // Every call below sends arguments that the tool's own announced schema
  // accepts: a mismatch between schema and handler shows up here.
  const call = async (name, args) => {
    const v = validators.get(name);
    if (v) {
      const r = v(args);
      assert(r.valid, `${name}: arguments ${JSON.stringify(args)} rejected by the announced schema: ${r.errorMessage}`);
    }
    return client.callTool({ name, arguments: args });
  };

  await check('file_read', async () => {
    const r = await call('file_read', { path: 'README.md', offset: 1, limit: 1 });
    assertEqual(expectSuccess(r, 'file_read'), haveGit ? '2: BETA\n' : '2: beta\n', 'text');
    assertEqual(r.structuredContent.lineCount, 3, 'lineCount');
    assertEqual(r.structuredContent.returnedLineCount, 1, 'returnedLineCount');
    assertEqual(r.structuredContent.path, 'README.md', 'path');
  });

  await check('file_write', async () => {
    const r = await call('file_write', { path: 'out/new.txt', content: 'héllo <world>\n', overwrite: true });
    assertEqual(expectSuccess(r, 'file_write'), 'Wrote 15 bytes to out/new.txt', 'text');
    assertEqual(fs.readFileSync(path.join(ws, 'out/new.txt'), 'utf8'), 'héllo <world>\n', 'file on disk');
    assertEqual(r.structuredContent.action, 'file_write', 'action');
    assert(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/.test(r.structuredContent.timestamp), 'timestamp form');
  });

  await check('file_edit', async () => {
    const r = await call('file_edit', { path: 'out/new.txt', findText: '<world>', replaceText: 'there' });
    assertEqual(expectSuccess(r, 'file_edit'), 'Replaced 1 occurrence in out/new.txt', 'text');
    assertEqual(fs.readFileSync(path.join(ws, 'out/new.txt'), 'utf8'), 'héllo there\n', 'file on disk');
    assertEqual(r.structuredContent.replacementLength, 5, 'replacementLength');
  });

  await check('file_move', async () => {
    const r = await call('file_move', { sourcePath: 'out/new.txt', targetPath: 'moved/deeper/new.txt' });
    assertEqual(expectSuccess(r, 'file_move'), 'Moved out/new.txt to moved/deeper/new.txt', 'text');
    assert(fs.existsSync(path.join(ws, 'moved/deeper/new.txt')), 'target exists');
    assert(!fs.existsSync(path.join(ws, 'out/new.txt')), 'source gone');
    assertEqual(r.structuredContent.targetPath, 'moved/deeper/new.txt', 'targetPath');
  });

  await check('file_delete', async () => {
    const r = await call('file_delete', { path: 'moved', recursive: true });
    expectSuccess(r, 'file_delete');
    assert(!fs.existsSync(path.join(ws, 'moved')), 'directory removed');
    assertEqual(r.structuredContent.action, 'file_delete', 'action');
  });

  await check('file_search_glob', async () => {
    const r = await call('file_search_glob', { pattern: 'src/**/*.c' });
    expectSuccess(r, 'file_search_glob');
    const paths = r.structuredContent.matches.map((m) => m.path).sort();
    assertEqual(paths, ['src/main.c', 'src/util.c'], 'matched paths');
  });

  await check('file_search_grep', async () => {
    const r = await call('file_search_grep', { pattern: 'return \\d\\d', glob: '**/*.c', mode: 'content', contextLines: 1, caseSensitive: true });
    expectSuccess(r, 'file_search_grep');
    assertEqual(r.structuredContent.totalMatches, 1, 'totalMatches');
    const m = r.structuredContent.matches[0];
    assertEqual([m.path, m.line, m.column, m.match], ['src/util.c', 1, 20, 'return 42'], 'match');
  });

  await check('directory_list', async () => {
    const r = await call('directory_list', { path: 'src' });
    assertEqual(expectSuccess(r, 'directory_list'), 'file src/main.c\nfile src/util.c\n', 'text');
    assertEqual(r.structuredContent.entries.map((e) => e.name), ['main.c', 'util.c'], 'entries');
  });

  await check('git_info', async () => {
    const r = await call('git_info', {});
    expectSuccess(r, 'git_info');
    assertEqual(r.structuredContent.repository, haveGit, 'repository');
    if (haveGit) {
      assert(r.structuredContent.status.includes('README.md'), `status names the changed file: ${r.structuredContent.status}`);
      assert(r.structuredContent.diffStat.includes('README.md'), 'diffStat names the changed file');
    }
  });

  await check(haveNpm ? 'build_command: npm run build' : 'build_command: refusal', async () => {
    if (haveNpm) {
      const r = await call('build_command', { command: 'npm', args: ['run', 'build'] });
      const text = expectSuccess(r, 'build_command');
      assert(text.includes('tiny-build-ran'), `output of the build script: ${JSON.stringify(text)}`);
      assertEqual(r.structuredContent.command, ['npm', 'run', 'build'], 'command');
      assertEqual(r.structuredContent.exitCode, 0, 'exitCode');
      assertEqual(r.structuredContent.timeoutMs, 300000, 'timeoutMs');
    } else {
      const r = await call('build_command', { command: 'npm', args: ['run', 'deploy'] });
      expectError(r, 'npm task is not allowed: deploy. Allowed: [', 'build_command');
      assertEqual(r.structuredContent, { args: ['run', 'deploy'], command: 'npm' }, 'refusal structuredContent');
    }
  });

  await check('build_command: program not allowed', async () => {
    const r = await call('build_command', { command: 'make', args: ['all'] });
    expectError(r, 'Command not allowed: make. Allowed: ', 'build_command');
    assertEqual(r.structuredContent.command, 'make', 'command');
  });

  await check('shell_execute', async () => {
    const r = await call('shell_execute', { command: 'printf "%s" "$(ls src)"; echo warn >&2', timeoutMs: 20000 });
    assertEqual(expectSuccess(r, 'shell_execute'), 'main.c\nutil.c', 'text');
    const sc = r.structuredContent;
    assertEqual([sc.exitCode, sc.stderr, sc.timedOut, sc.timeoutMs, sc.isSafe], [0, 'warn\n', false, 20000, false], 'structuredContent');
    assertEqual(sc.argv.slice(1), ['-c', 'printf "%s" "$(ls src)"; echo warn >&2'], 'argv');
  });

  await check('shell_execute: failing command is an error result with its output', async () => {
    const r = await call('shell_execute', { command: 'echo broken >&2; exit 3' });
    assertEqual(expectError(r, 'broken', 'shell_execute'), 'broken\n', 'text');
    assertEqual(r.structuredContent.exitCode, 3, 'exitCode');
  });

  await check('shell_classify', async () => {
    const safe = await call('shell_classify', { command: 'git status && ls -la | grep x' });
    assertEqual(expectSuccess(safe, 'shell_classify'), 'safe', 'text');
    assertEqual(safe.structuredContent, { command: 'git status && ls -la | grep x', isSafe: true, level: 'safe' }, 'safe verdict');
    const unsafe = await call('shell_classify', { command: 'rm -rf build' });
    assertEqual(expectSuccess(unsafe, 'shell_classify'), 'unsafe', 'text');
    assertEqual(unsafe.structuredContent.isSafe, false, 'unsafe verdict');
  });

  await check('download_update: closed port on the loopback address', async () => {
    const r = await call('download_update', { url: 'https://127.0.0.1:9/update.bin', timeoutMs: 5000 });
    expectError(r, 'Download failed: HTTP request: ', 'download_update');
    assertEqual(r.structuredContent.url, 'https://127.0.0.1:9/update.bin', 'url');
    assert(Number.isInteger(r.structuredContent.durationMs), 'durationMs');
  });

  await check('download_update: plain http refused', async () => {
    const r = await call('download_update', { url: 'http://127.0.0.1/update.bin' });
    assertEqual(expectError(r, 'URL must use HTTPS scheme', 'download_update'), 'URL must use HTTPS scheme, got: http', 'text');
  });

  await check('failing calls are error results, not protocol errors', async () => {
    expectError(await call('file_read', { path: 'missing.txt' }), '', 'file_read missing');
    expectError(await call('file_read', { path: '../outside.txt' }), '', 'file_read outside');
    // Arguments the schema refuses, sent anyway, as a careless host might.
    expectError(await client.callTool({ name: 'file_read', arguments: { path: 'README.md', limit: 'ten' } }),
                'Invalid arguments: ', 'file_read bad type');
    expectError(await client.callTool({ name: 'file_read' }), 'Invalid arguments: ', 'file_read without arguments');
    expectError(await call('file_edit', { path: 'README.md', findText: 'absent', replaceText: 'x' }), 'Text not found in file', 'file_edit');
    expectError(await call('file_write', { path: 'README.md', content: 'x', overwrite: false }),
                'File already exists and overwrite is false: README.md', 'file_write');
    expectError(await call('file_search_grep', { pattern: '(' }), 'Invalid regex: ', 'file_search_grep');
    expectError(await client.callTool({ name: 'no_such_tool', arguments: {} }), 'Unknown tool: no_such_tool', 'unknown tool');
  });

  await check('protocol error surfaces as McpError and the session goes on', async () => {
    let caught = null;
    try {
      await client.request({ method: 'tools/call', params: { arguments: {} } }, ResultSchema);
    } catch (err) {
      caught = err;
    }
    assert(caught instanceof McpError, `expected McpError, got ${caught}`);
    assertEqual(caught.code, -32602, 'error code');
    const r = await call('shell_classify', { command: 'pwd' });
    assertEqual(textOf(r), 'safe', 'call after the error');
  });

  const permissive = ResultSchema;
  await check('project/scan through the generic request', async () => {
    const r = await client.request({ method: 'project/scan', params: { maxNodes: 1000 } }, permissive);
    assertEqual(r.rootPath, ws, 'rootPath');
    assertEqual(r.rootName, path.basename(ws), 'rootName');
    assertEqual(r.truncated, false, 'truncated');
    const names = r.tree.map((n) => n.name);
    assert(names.includes('README.md') && names.includes('src'), `tree: ${names}`);
    assert(!names.includes('ignored.log'), 'ignored file left out');
    assert(!names.includes('.git'), '.git left out');
    const src = r.tree.find((n) => n.name === 'src');
    assertEqual(src.children.map((c) => c.relativePath), ['src/main.c', 'src/util.c'], 'children');
  });

  if (haveGit) {
    await check('git/diffStats through the generic request', async () => {
      const r = await client.request({ method: 'git/diffStats', params: {} }, permissive);
      // README.md: one line in, one out; notes.txt: two new lines.
      assertEqual(r, { filesChanged: 2, insertions: 3, deletions: 1 }, 'diff statistics');
    });
  }

  await check('clean exit when the client closes', async () => {
    await client.close();
    const { code, signal } = await Promise.race([
      exited,
      new Promise((resolve) => setTimeout(() => resolve({ code: 'still running', signal: null }), 10000)),
    ]);
    // The transport sends SIGTERM only when the server has not ended within
    // two seconds of the end of its input.
    assertEqual({ code, signal }, { code: 0, signal: null }, 'exit');
  });

  await check('no error records in the server log', async () => {
    const bad = stderr.split('\n').filter((l) => l.includes('level=ERROR') || l.includes('level=WARN'));
    assertEqual(bad, [], 'error and warning records');
    assert(stderr.includes('msg="tool call" tool=file_read'), 'debug records of the tool calls');
  });

  fs.rmSync(ws, { recursive: true, force: true });
  console.log(`interop: ${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((err) => {
  console.log(`FAIL harness: ${err && err.stack ? err.stack : err}`);
  console.log(`interop: ${passed} passed, ${failed + 1} failed`);
  process.exit(1);
});
