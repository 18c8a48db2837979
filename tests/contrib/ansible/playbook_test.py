#!/usr/bin/env python3
"""The example playbook of contrib/ansible run by Debian's ansible-playbook over
21 routers, each a simulated router on a loopback address of its own, forks 20.
What every router saved is read from the simulator's own records; one router
is given a wrong login password and must fail with the dialog's message.
The hosts name a Python interpreter that does not exist: the collection's
action plugin runs kestrel-cli on the controller, and no module is sent to
an interpreter. kestrel-cli is started through a script that records its
command line and environment, to show the passwords are in neither. The
collection also passes Debian's ansible-test validate-modules, and its
built archive holds the licence.

    playbook_test.py --cli KESTREL_CLI --routersim KESTREL_ROUTERSIM
                     --playbook PLAYBOOK [--ansible-playbook PATH]
                     [--ansible-test PATH] [--ansible-galaxy PATH]
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import unittest

ROUTERS = 21
FORKS = 20
WRONG = ROUTERS - 1  # the router whose host gets a wrong login password
WRONG_PASSWORD = 'als'
LOGIN = 'playbook-login-5k'
ADMIN = 'playbook-admin-8m'
LOGIN_REJECTED = 'ログインパスワードに誤りがあります'
FACTORY = {'consoleInfo': True, 'httpd': True, 'upnp': True}

ARGS = None
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, '..', '..', '..'))
COLLECTION = os.path.join(SOURCE, 'contrib', 'ansible', 'collections', 'ansible_collections',
                          'kestrel', 'router')
# A module would need this interpreter on the host; the action plugin needs none.
NO_INTERPRETER = '/nonexistent/kestrel-test/python3'


def on_off(value):
    return 'on' if value else 'off'


def choices(i):
    return {'httpd': i % 2 == 0, 'upnp': (i // 2) % 2 == 0}


def address_block(attempt, count=ROUTERS):
    """`count` loopback addresses in 127.255.0.0/16, clear of the other tests'
    127.1-254.x.y, chosen by the process id; the next attempt takes another
    block when one is taken."""
    block = 16 + (os.getpid() + attempt * 37) % 200
    return ['127.255.%d.%d' % (block, 1 + i) for i in range(count)]


class Routers:
    """kestrel-routersim serving one router per address, with a transcript
    file per router."""

    def __init__(self, workdir, count=ROUTERS, faults=(), first_attempt=0):
        self.workdir = workdir
        self.count = count
        self.faults = list(faults)
        self.first_attempt = first_attempt
        self.process = None
        self.addresses = []

    def start(self):
        for attempt in range(self.first_attempt, self.first_attempt + 10):
            addresses = address_block(attempt, self.count)
            command = [ARGS.routersim, '--login-password', LOGIN, '--admin-password', ADMIN,
                       '--transcript', os.path.join(self.workdir, '{address}.jsonl')]
            command += self.faults
            for address in addresses:
                command += ['--listen', address + ':23']
            process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       text=True)
            listening = 0
            for line in process.stdout:
                if 'listening on' in line:
                    listening += 1
                    if listening == self.count:
                        break
            if listening == self.count:
                self.process = process
                self.addresses = addresses
                return
            process.wait(timeout=10)
        raise RuntimeError('no free block of loopback addresses for the routers')

    def stop(self):
        if self.process is not None:
            self.process.send_signal(signal.SIGTERM)
            self.process.communicate(timeout=30)
            self.process = None

    def transcripts(self, i):
        path = os.path.join(self.workdir, self.addresses[i] + '.jsonl')
        if not os.path.exists(path):
            return []
        with open(path, encoding='utf-8') as file:
            return [json.loads(line) for line in file if line.strip()]


def write_recording_cli(workdir):
    """A kestrel-cli that appends its arguments and environment to a file and
    then becomes the real one."""
    record = os.path.join(workdir, 'cli-calls.txt')
    path = os.path.join(workdir, 'kestrel-cli')
    with open(path, 'w', encoding='utf-8') as file:
        file.write('#!/bin/sh\n{ printf "%%s\\n" "$@"; env; } >> \'%s\'\nexec \'%s\' "$@"\n'
                   % (record, ARGS.cli))
    os.chmod(path, 0o755)
    return path, record


class PlaybookTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix='kestrel-ansible-')
        cls.routers = Routers(cls.workdir)
        cls.routers.start()
        cls.cli, cls.cli_record = write_recording_cli(cls.workdir)

    @classmethod
    def tearDownClass(cls):
        cls.routers.stop()
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def host(self, i):
        return 'router-%02d' % (i + 1)

    def write_inventory(self, hosts=None):
        if hosts is None:
            hosts = {}
            for i, address in enumerate(self.routers.addresses):
                hosts[self.host(i)] = dict(router_address=address, **choices(i))
            # A piece of "False": masking it must leave "changed" a boolean.
            hosts[self.host(WRONG)]['router_login_password'] = WRONG_PASSWORD
        inventory = {'routers': {
            'vars': {
                'ansible_connection': 'local',
                'ansible_python_interpreter': NO_INTERPRETER,
                'kestrel_cli': self.cli,
                'router_login_password': LOGIN,
                'router_admin_password': ADMIN,
            },
            'hosts': hosts,
        }}
        path = os.path.join(self.workdir, 'inventory.json')
        with open(path, 'w', encoding='utf-8') as file:
            json.dump(inventory, file)
        return path

    def run_playbook(self, *more, hosts=None):
        results_file = os.path.join(self.workdir, 'results.json')
        if os.path.exists(results_file):
            os.unlink(results_file)
        env = dict(os.environ)
        env.update({
            'ANSIBLE_CALLBACK_PLUGINS': os.path.join(HERE, 'callback_plugins'),
            'ANSIBLE_CALLBACKS_ENABLED': 'results_file',
            'KESTREL_RESULTS_FILE': results_file,
            'ANSIBLE_HOME': os.path.join(self.workdir, 'ansible-home'),
            'ANSIBLE_LOCAL_TEMP': os.path.join(self.workdir, 'ansible-tmp'),
            'ANSIBLE_NOCOLOR': '1',
            'ANSIBLE_RETRY_FILES_ENABLED': '0',
            'ANSIBLE_LOG_PATH': os.path.join(self.workdir, 'ansible.log'),
            'PYTHONDONTWRITEBYTECODE': '1',
        })
        # The routers' own config file next to the playbook is not read when
        # ANSIBLE_CONFIG names another; forks come from the command line.
        env['ANSIBLE_CONFIG'] = os.path.join(self.workdir, 'none.cfg')
        command = [ARGS.ansible_playbook, '-i', self.write_inventory(hosts), '--forks', str(FORKS),
                   ARGS.playbook] + list(more)
        run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=600,
                             check=False)
        if not os.path.exists(results_file):
            self.fail('ansible-playbook wrote no results: %s\n%s' % (run.stdout, run.stderr))
        with open(results_file, encoding='utf-8') as file:
            return run, json.load(file)

    def task_results(self, output):
        """The one task's result of every host."""
        results = {}
        for host, entries in output['results'].items():
            self.assertEqual(len(entries), 1, entries)
            results[host] = entries[0]
        return results

    def calls_so_far(self):
        if not os.path.exists(self.cli_record):
            return 0
        with open(self.cli_record, encoding='utf-8', errors='replace') as file:
            return file.read().count('--password-file')

    def test_every_router_saves_what_its_host_asks_and_a_wrong_password_fails(self):
        calls_before = self.calls_so_far()
        run, output = self.run_playbook('-vvv')
        # 2: some host failed.
        self.assertEqual(run.returncode, 2, run.stderr)
        results = self.task_results(output)
        self.assertEqual(len(results), ROUTERS)

        for i in range(ROUTERS):
            with self.subTest(host=self.host(i)):
                result = results[self.host(i)]
                transcripts = self.routers.transcripts(i)
                self.assertEqual(len(transcripts), 1)
                saved = transcripts[0]['saved']
                if i == WRONG:
                    self.assertEqual(result['status'], 'failed')
                    self.assertIs(result.get('changed'), False)
                    self.assertEqual(result['msg'], LOGIN_REJECTED)
                    self.assertEqual(result['messages'], [LOGIN_REJECTED])
                    self.assertEqual(result['rc'], 4)
                    self.assertEqual(result['outcome'], 'wrong-login-password')
                    self.assertEqual([c['result'] for c in result['commands']],
                                     ['not-sent'] * 4)
                    self.assertEqual(saved, FACTORY)
                    continue
                self.assertEqual(result['status'], 'ok', result)
                self.assertTrue(result['changed'])
                self.assertEqual(result['rc'], 0)
                self.assertEqual(saved, {'consoleInfo': False, **choices(i)})
                self.assertEqual(result['outcome'], 'ok')
                self.assertEqual(result['commands'], [
                    {'command': line, 'result': 'accepted'}
                    for line in ('console info off', 'httpd service ' + on_off(choices(i)['httpd']),
                                 'upnp use ' + on_off(choices(i)['upnp']), 'save')])
                self.assertIs(result['saved'], True)
                self.assertEqual(transcripts[0]['lines'][0], LOGIN)
                self.assertEqual(transcripts[0]['lines'][3], ADMIN)

        stats = output['stats']
        self.assertEqual(sum(1 for s in stats.values() if s['failures'] == 1), 1)
        self.assertEqual(sum(1 for s in stats.values() if s['changed'] == 1), ROUTERS - 1)
        # no_log: the passwords appear nowhere in what Ansible reports or logs,
        # nor on kestrel-cli's command line or in its environment.
        with open(os.path.join(self.workdir, 'ansible.log'), encoding='utf-8') as file:
            log = file.read()
        with open(self.cli_record, encoding='utf-8', errors='replace') as file:
            calls = file.read()
        self.assertEqual(calls.count('--password-file') - calls_before, ROUTERS)
        reported = run.stdout + run.stderr + json.dumps(results, ensure_ascii=False) + log
        for password in (LOGIN, ADMIN):
            self.assertFalse(password in reported, 'a password is in what Ansible reported')
            self.assertFalse(password in calls, "a password is in kestrel-cli's argv or env")

    def test_arguments_are_checked_on_the_controller_and_reach_no_router(self):
        address = self.routers.addresses[1]
        bad = {
            'not-a-bool': (dict(router_address=address, httpd='maybe', upnp=False),
                           'httpd'),
            'not-a-port': (dict(router_address=address, router_port='twenty-three',
                                **choices(1)), 'port'),
            'line-feed-in-password': (dict(router_address=address,
                                           router_admin_password=ADMIN + '\nsave', **choices(1)),
                                      'admin_password holds a line feed'),
        }
        before = len(self.routers.transcripts(1))
        run, output = self.run_playbook(hosts={host: case[0] for host, case in bad.items()})
        self.assertEqual(run.returncode, 2, run.stderr)
        results = self.task_results(output)
        for host, (_, said) in bad.items():
            with self.subTest(host=host):
                self.assertEqual(results[host]['status'], 'failed', results[host])
                self.assertIn(said, results[host]['msg'])
                self.assertFalse(ADMIN in json.dumps(results[host]))
        self.assertEqual(len(self.routers.transcripts(1)), before)

    def test_a_refused_setting_names_the_command_and_what_was_applied_before_it(self):
        refusing = Routers(self.workdir, count=1, faults=['--reject', 'upnp use on'],
                           first_attempt=11)
        refusing.start()
        try:
            address = refusing.addresses[0]
            run, output = self.run_playbook(hosts={'refusing': dict(
                router_address=address, httpd=False, upnp=True)})
            transcripts = refusing.transcripts(0)
        finally:
            refusing.stop()
        self.assertEqual(run.returncode, 2, run.stderr)
        result = self.task_results(output)['refusing']
        self.assertEqual(result['status'], 'failed', result)
        self.assertEqual(result['rc'], 7)
        self.assertEqual(result['outcome'], 'setting-failed')
        self.assertEqual(result['msg'],
                         '設定に失敗しました: upnp use on refused; applied before it: '
                         'console info off, httpd service off; not saved: the running '
                         'settings may differ from the saved ones')
        self.assertEqual([c['result'] for c in result['commands']],
                         ['accepted', 'accepted', 'refused', 'not-sent'])
        self.assertIs(result['unsaved_changes'], True)
        self.assertIs(result['changed'], True)
        # What the router itself was left with: httpd off running, nothing saved.
        self.assertEqual(len(transcripts), 1)
        self.assertEqual(transcripts[0]['running'],
                         {'consoleInfo': False, 'httpd': False, 'upnp': True})
        self.assertEqual(transcripts[0]['saved'], FACTORY)

    # Named to run after the test that counts every router's connections.
    def test_proxy_command_carries_the_job_and_a_failing_one_tells_its_reason(self):
        relay, early, both = 2, 3, 4
        hosts = {
            self.host(relay): dict(router_address=self.routers.addresses[relay],
                                   router_proxy_command='exec socat - TCP:%h:%p',
                                   **choices(relay)),
            self.host(early): dict(router_address=self.routers.addresses[early],
                                   router_proxy_command="echo 'site unreachable' >&2; exit 1",
                                   **choices(early)),
            self.host(both): dict(router_address=self.routers.addresses[both],
                                  router_via='jump.example.test',
                                  router_proxy_command='exec socat - TCP:%h:%p',
                                  **choices(both)),
        }
        before = [len(self.routers.transcripts(i)) for i in (relay, early, both)]
        run, output = self.run_playbook(hosts=hosts)
        self.assertEqual(run.returncode, 2, run.stderr)
        results = self.task_results(output)

        result = results[self.host(relay)]
        self.assertEqual(result['status'], 'ok', result)
        transcripts = self.routers.transcripts(relay)
        self.assertEqual(len(transcripts), before[0] + 1)
        self.assertEqual(transcripts[-1]['saved'], {'consoleInfo': False, **choices(relay)})

        result = results[self.host(early)]
        self.assertEqual(result['status'], 'failed', result)
        self.assertEqual(result['rc'], 3)
        self.assertEqual(result['proxy_error'], 'site unreachable')
        self.assertIn('site unreachable', result['msg'])

        result = results[self.host(both)]
        self.assertEqual(result['status'], 'failed', result)
        self.assertIn('mutually exclusive', result['msg'])
        self.assertEqual([len(self.routers.transcripts(i)) for i in (early, both)], before[1:])

    def test_check_mode_is_refused_and_reaches_no_router(self):
        before = [len(self.routers.transcripts(i)) for i in range(ROUTERS)]
        run, output = self.run_playbook('--check', '--limit', self.host(0))
        self.assertEqual(run.returncode, 0, run.stderr)
        result = self.task_results(output)[self.host(0)]
        self.assertEqual(result['status'], 'skipped', result)
        self.assertIn('check mode', result.get('msg', ''))
        # The simulator writes a connection's transcript when it ends; none began.
        self.assertEqual([len(self.routers.transcripts(i)) for i in range(ROUTERS)], before)


def copy_collection(workdir):
    """The collection in a tree of its own: ansible-test writes its output
    inside the collection, and needs the ansible_collections/NS/NAME layout."""
    copy = os.path.join(workdir, 'ansible_collections', 'kestrel', 'router')
    shutil.copytree(COLLECTION, copy,
                    ignore=shutil.ignore_patterns('__pycache__', 'output'))
    return copy


def interpreter_of(program):
    """The Python a script such as ansible-test runs with (its #! line)."""
    with open(program, encoding='utf-8') as file:
        line = file.readline()
    return line[2:].split()[0] if line.startswith('#!') else sys.executable


class CollectionTest(unittest.TestCase):

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix='kestrel-collection-')
        self.collection = copy_collection(self.workdir)

    def tearDown(self):
        shutil.rmtree(self.workdir, ignore_errors=True)

    def run_validate_modules(self, env, python_version):
        return subprocess.run([ARGS.ansible_test, 'sanity', '--test', 'validate-modules',
                               '--python', python_version, '--color', 'no'],
                              cwd=self.collection, env=env, capture_output=True, text=True,
                              timeout=300, check=False)

    def test_validate_modules_finds_nothing(self):
        python = interpreter_of(ARGS.ansible_test)
        python_version = subprocess.run(
            [python, '-c', 'import sys; print("%d.%d" % sys.version_info[:2])'],
            capture_output=True, text=True, check=True).stdout.strip()
        env = dict(os.environ, HOME=os.path.join(self.workdir, 'home'))
        run = self.run_validate_modules(env, python_version)
        # ansible-test fills a virtual environment of its own with pip from
        # the network. Offline, that environment is made here from Debian's
        # packages instead (python3-voluptuous, PyYAML, Jinja2), and the
        # test run again in it.
        wanted = re.search(r'Python [0-9.]+ at "(.+)/bin/python" does not have pip',
                           run.stdout + run.stderr)
        if run.returncode != 0 and wanted:
            venv = wanted.group(1)
            shutil.rmtree(venv, ignore_errors=True)
            subprocess.run([python, '-m', 'venv', '--without-pip', '--system-site-packages',
                            venv], check=True)
            for name, text in (('meta.install.json', '[]'), ('meta.yaml.json', 'true'),
                               ('marker.txt', '')):
                with open(os.path.join(venv, name), 'w', encoding='utf-8') as file:
                    file.write(text)
            # ansible-test takes any standard error output of validate.py as
            # a fatal error. Now and then, on a loaded machine, Python prints
            # SyntaxWarnings ("<unknown>:1: invalid decimal literal") from
            # text that ansible's own code parses, not from the collection;
            # they say nothing about the module, so this environment silences
            # that one category (a .pth line runs at every start).
            site_packages = subprocess.run(
                [os.path.join(venv, 'bin', 'python'), '-c',
                 'import sysconfig; print(sysconfig.get_paths()["purelib"])'],
                capture_output=True, text=True, check=True).stdout.strip()
            os.makedirs(site_packages, exist_ok=True)
            with open(os.path.join(site_packages, 'kestrel-quiet-syntax-warnings.pth'), 'w',
                      encoding='utf-8') as file:
                file.write("import warnings; warnings.filterwarnings('ignore', "
                           "category=SyntaxWarning)\n")
            run = self.run_validate_modules(env, python_version)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertNotIn('ERROR', run.stdout + run.stderr)

    def test_built_collection_is_mit_licensed_and_holds_the_licence(self):
        run = subprocess.run([ARGS.ansible_galaxy, 'collection', 'build', '--output-path',
                              self.workdir, self.collection],
                             env=dict(os.environ, HOME=os.path.join(self.workdir, 'home')),
                             capture_output=True, text=True, timeout=120, check=False)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        built = [name for name in os.listdir(self.workdir) if name.endswith('.tar.gz')]
        self.assertEqual(len(built), 1, built)
        with tarfile.open(os.path.join(self.workdir, built[0])) as archive:
            manifest = json.load(archive.extractfile('MANIFEST.json'))
            licence = archive.extractfile('LICENSE').read().decode('utf-8')
            names = archive.getnames()
        self.assertEqual(manifest['collection_info']['license'], ['MIT'])
        self.assertTrue(licence.startswith('MIT License\n\nCopyright (c) 2026 the Kestrel '
                                           'developers\n'), licence)
        self.assertIn('plugins/action/services.py', names)
        # The project's own LICENSE, where there is one, is the same text.
        root_licence = os.path.join(SOURCE, 'LICENSE')
        if os.path.exists(root_licence):
            with open(root_licence, encoding='utf-8') as file:
                self.assertEqual(licence, file.read())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--cli', required=True)
    parser.add_argument('--routersim', required=True)
    parser.add_argument('--playbook', required=True)
    parser.add_argument('--ansible-playbook', default=shutil.which('ansible-playbook'))
    parser.add_argument('--ansible-test', default=shutil.which('ansible-test'))
    parser.add_argument('--ansible-galaxy', default=shutil.which('ansible-galaxy'))
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
