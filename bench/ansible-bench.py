#!/usr/bin/env python3
"""The example playbook of contrib/ansible, timed with Debian's
ansible-playbook against simulated routers (one kestrel-routersim serving a
router on each of 100 loopback addresses), two ways:

  action   the collection as it is: its action plugin runs kestrel-cli on
           the controller;
  module   the same collection without its action plugin, so Ansible sends
           the module to a Python interpreter for every host, which then
           runs kestrel-cli (how the collection worked before);
  debug    a play of one ansible.builtin.debug task per host, which reaches
           no router: what Ansible itself costs per host and task.

Each is run for one host, and for 100 hosts at 50 forks; the runs of the two
alternate, and the median of each is reported, with the CPU time of
ansible-playbook and everything it started.

    ansible-bench.py --cli KESTREL_CLI --routersim KESTREL_ROUTERSIM [--runs N]
"""

import argparse
import json
import os
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CONTRIB = os.path.join(HERE, '..', 'contrib', 'ansible')
COLLECTION = os.path.join(CONTRIB, 'collections', 'ansible_collections', 'kestrel', 'router')
LOGIN = 'bench-login-7q'
ADMIN = 'bench-admin-3w'
ROUTERS = 100
FORKS = 50


def addresses():
    """100 loopback addresses in 127.253.0.0/16, chosen by the process id,
    clear of the tests' blocks."""
    block = 16 + os.getpid() % 200
    return ['127.253.%d.%d' % (block, 1 + i) for i in range(ROUTERS)]


def start_routers(routersim, listen):
    command = [routersim, '--login-password', LOGIN, '--admin-password', ADMIN]
    for address in listen:
        command += ['--listen', address + ':23']
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    listening = 0
    for line in process.stdout:
        if 'listening on' in line:
            listening += 1
            if listening == len(listen):
                return process
    process.wait(timeout=10)
    sys.exit('kestrel-routersim did not listen: ' + process.stderr.read())


def make_variant(workdir, name, with_action):
    """A folder with the example playbook and the collection beside it
    (Ansible looks for collections next to the playbook first)."""
    folder = os.path.join(workdir, name)
    copy = os.path.join(folder, 'collections', 'ansible_collections', 'kestrel', 'router')
    ignore = shutil.ignore_patterns('__pycache__', 'output')
    shutil.copytree(COLLECTION, copy, ignore=ignore)
    if not with_action:
        shutil.rmtree(os.path.join(copy, 'plugins', 'action'))
    shutil.copy(os.path.join(CONTRIB, 'playbook.yml'), folder)
    return folder


def make_baseline(workdir):
    folder = os.path.join(workdir, 'debug')
    os.makedirs(folder)
    with open(os.path.join(folder, 'playbook.yml'), 'w', encoding='utf-8') as file:
        file.write('- hosts: routers\n  gather_facts: false\n  tasks:\n'
                   '    - ansible.builtin.debug:\n        msg: "{{ router_address }}"\n')
    return folder


def write_inventory(workdir, cli, listen):
    hosts = {'router-%03d' % (i + 1): dict(router_address=address, httpd=i % 2 == 0,
                                           upnp=False)
             for i, address in enumerate(listen)}
    inventory = {'routers': {
        'vars': {
            'ansible_connection': 'local',
            # Needed by the module way only; the action plugin starts no Python.
            'ansible_python_interpreter': '{{ ansible_playbook_python }}',
            'kestrel_cli': cli,
            'router_login_password': LOGIN,
            'router_admin_password': ADMIN,
        },
        'hosts': hosts,
    }}
    path = os.path.join(workdir, 'inventory.json')
    with open(path, 'w', encoding='utf-8') as file:
        json.dump(inventory, file)
    return path


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_play(ansible_playbook, folder, inventory, hosts, forks, env, changes=True):
    limit = 'router-001' if hosts == 1 else 'all'
    command = [ansible_playbook, '-i', inventory, '--forks', str(forks), '--limit', limit,
               os.path.join(folder, 'playbook.yml')]
    cpu = children_cpu()
    start = time.monotonic()
    run = subprocess.run(command, env=env, capture_output=True, text=True, check=False)
    elapsed = time.monotonic() - start
    cpu = children_cpu() - cpu
    if run.returncode != 0:
        sys.exit('the play failed:\n' + run.stdout + run.stderr)
    if changes and run.stdout.count('changed=1') != hosts:
        sys.exit('not every router changed:\n' + run.stdout)
    return elapsed, cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--cli', required=True)
    parser.add_argument('--routersim', required=True)
    parser.add_argument('--ansible-playbook', default=shutil.which('ansible-playbook'))
    parser.add_argument('--runs', type=int, default=5)
    args = parser.parse_args()

    workdir = tempfile.mkdtemp(prefix='kestrel-ansible-bench-')
    listen = addresses()
    routers = start_routers(args.routersim, listen)
    try:
        variants = {'action': make_variant(workdir, 'action', True),
                    'module': make_variant(workdir, 'module', False),
                    'debug': make_baseline(workdir)}
        inventory = write_inventory(workdir, os.path.abspath(args.cli), listen)
        env = dict(os.environ, ANSIBLE_HOME=os.path.join(workdir, 'home'),
                   ANSIBLE_LOCAL_TEMP=os.path.join(workdir, 'tmp'),
                   ANSIBLE_CONFIG=os.path.join(workdir, 'none.cfg'),
                   ANSIBLE_NOCOLOR='1', ANSIBLE_RETRY_FILES_ENABLED='0')
        listed = subprocess.run(['ansible-galaxy', 'collection', 'list', 'ansible.netcommon'],
                                env=env, capture_output=True, text=True, check=False)
        if 'ansible.netcommon' not in listed.stdout:
            print('ansible.netcommon is not installed: its telnet module is not measured.')
        for hosts, forks in ((1, 1), (ROUTERS, FORKS)):
            # One run of each first, to warm the caches.
            for name, folder in variants.items():
                run_play(args.ansible_playbook, folder, inventory, hosts, forks, env,
                         name != 'debug')
            times = {name: [] for name in variants}
            for run in range(args.runs):
                order = list(variants) if run % 2 == 0 else list(reversed(list(variants)))
                for name in order:
                    times[name].append(run_play(args.ansible_playbook, variants[name],
                                                inventory, hosts, forks, env,
                                                name != 'debug'))
            print('%d host%s, forks %d, %d runs each:' % (hosts, '' if hosts == 1 else 's',
                                                         forks, args.runs))
            for name, runs in times.items():
                elapsed = statistics.median(t[0] for t in runs)
                cpu = statistics.median(t[1] for t in runs)
                print('  %-7s elapsed %7.0f ms (%5.1f ms per router), CPU %7.0f ms '
                      '(%5.1f ms per router)' % (name, elapsed * 1000, elapsed * 1000 / hosts,
                                                 cpu * 1000, cpu * 1000 / hosts))
    finally:
        routers.send_signal(signal.SIGTERM)
        routers.communicate(timeout=30)
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == '__main__':
    main()
