#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 the Kestrel developers
# MIT License (see LICENSE or https://opensource.org/licenses/MIT)
# SPDX-License-Identifier: MIT
#
# Part of Kestrel: runs one router's job through kestrel-cli. The action
# plugin of the same name runs it on the controller; this module holds the
# documentation and the arguments, and does the same job where it is run as
# a module.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: services
short_description: Switch a router's web server and UPnP on or off over its Telnet console
description:
  - Runs C(kestrel-cli --json) for one router, on the Ansible controller. The collection's
    action plugin of the same name starts it there directly, whatever the host's connection,
    and no module is sent to a Python interpreter per host.
  - C(kestrel-cli) logs in to the router's Telnet console, enters administrator mode, sends
    C(httpd service on|off) and C(upnp use on|off), saves the configuration with C(save) and
    reports the outcome.
  - The checks, the dialogue with the console and the messages are those of the Kestrel dialog;
    the module only hands over the input and returns the outcome C(kestrel-cli) recorded.
  - The passwords reach C(kestrel-cli) on its standard input, never on its command line or in
    its environment, and are kept out of the task's result and logs (C(no_log)).
version_added: "1.0.0"
author:
  - Kestrel developers (@kestrel-developers)
requirements:
  - C(kestrel-cli) on the controller (see C(executable)).
options:
  address:
    description:
      - The router's IPv4 address (four decimal numbers, checked as the dialog checks them), or its
        host name. A name is looked up by C(kestrel-cli) on the controller (IPv4 only, from
        C(/etc/hosts) or DNS, within 20 s) before the dialog runs; a name that cannot be looked up
        fails with the message for a router that does not answer.
    type: str
    required: true
  httpd:
    description:
      - C(true) switches the router's built-in web server (console command C(httpd service)) on,
        C(false) off.
    type: bool
    required: true
  upnp:
    description:
      - C(true) switches UPnP (console command C(upnp use)) on, C(false) off.
    type: bool
    required: true
  login_password:
    description:
      - The router's login password. At most 32 bytes in the console's 8-bit text; a line feed
        cannot be passed on.
    type: str
    required: true
  admin_password:
    description:
      - The router's administrator password, with the same limits.
    type: str
    required: true
  port:
    description:
      - TCP port of the console, for a console behind port forwarding.
    type: int
    default: 23
  via:
    description:
      - An SSH jump host, V([USER@]HOST[:PORT]), through which C(kestrel-cli) reaches the
        router (C(ssh -o BatchMode=yes -W %h:%p)), so the passwords never cross the network in
        clear. ssh runs on the controller with the controller user's C(~/.ssh/config), agent and
        C(known_hosts); it never asks for a password and never accepts an unknown host key.
      - Each task is one C(kestrel-cli) run and one SSH connection; to share one connection
        between the tasks of a play, give the jump host C(ControlMaster auto) and
        C(ControlPersist) in C(~/.ssh/config).
      - A module option rather than C(ansible_ssh_common_args), because the routers are not
        reached over SSH by Ansible; a host variable can carry it (V({{ kestrel_via }})).
      - Mutually exclusive with O(proxy_command).
    type: str
  proxy_command:
    description:
      - A command whose standard input and output carry the Telnet connection, as OpenSSH's
        C(ProxyCommand) (V(%h) the router's address, V(%p) the port, V(%%) a %), run on the
        controller by C(/bin/sh -c).
      - Mutually exclusive with O(via).
    type: str
  executable:
    description:
      - Path of C(kestrel-cli) on the controller. By default it is looked for in the C(PATH).
    type: path
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
  - ansible.builtin.action_common_attributes.flow
attributes:
  action:
    support: full
    details:
      - The whole job runs in the action plugin on the controller.
  check_mode:
    support: none
    details:
      - The console cannot be asked for the current state of the two functions, so the module
        cannot tell in advance what would change. In check mode Ansible skips the task.
  diff_mode:
    support: none
  platform:
    platforms: posix
  async:
    support: none
  bypass_host_loop:
    support: none
notes:
  - Every successful run reports C(changed), because the console cannot tell whether a function
    was already in the asked state. A failed run reports no change, although a setting may have
    reached the router's running configuration before the failure; it was not saved.
  - One router is one task; run many at once with C(forks), as the example playbook does.
'''

EXAMPLES = r'''
- name: Web server off, UPnP off, on every router of the group
  kestrel.router.services:
    address: "{{ router_address }}"
    httpd: false
    upnp: false
    login_password: "{{ vault_router_login_password }}"
    admin_password: "{{ vault_router_admin_password }}"

- name: A console behind port forwarding, with kestrel-cli outside the PATH
  kestrel.router.services:
    address: 203.0.113.7
    port: 2323
    httpd: true
    upnp: false
    login_password: "{{ vault_router_login_password }}"
    admin_password: "{{ vault_router_admin_password }}"
    executable: /opt/kestrel/bin/kestrel-cli
'''

RETURN = r'''
msg:
  description:
    - The dialog's messages joined with C( / ), the success message or the failure's.
    - After a failed or unanswered command, then the command, what became of it, the commands
      applied before it and whether the router was left with settings it has not saved.
  returned: always
  type: str
  sample: ログインパスワードに誤りがあります
messages:
  description: Every message the dialog showed, in order, as the dialog wrote them.
  returned: when kestrel-cli ran the dialog
  type: list
  elements: str
  sample: ["'httpd service'コマンドを'off'に設定しました。\r\n'upnp use'コマンドを'off'に設定しました。"]
proxy_error:
  description:
    - After a failure through O(via) or O(proxy_command), the proxy's last line of standard
      error, such as ssh's reason for refusing the jump host.
  returned: when a proxy ran and the job failed with a line from it
  type: str
  sample: "Host key verification failed."
result:
  description: The result code that ended a failed execution; 0 after a success or a refused input.
  returned: when kestrel-cli ran the dialog
  type: int
  sample: 33074
outcome:
  description:
    - The outcome's stable name, as kestrel-cli's C(--json) gives it, C(ok), C(input-refused),
      C(connect-refused), C(no-response), C(communication-error), C(wrong-login-password),
      C(wrong-admin-password), C(admin-busy), C(setting-failed), or C(interrupted).
  returned: when kestrel-cli ran the dialog
  type: str
  sample: setting-failed
commands:
  description:
    - Each command of the run that changes a setting (C(console info off), C(httpd service),
      C(upnp use), C(save)), in order, with what became of it, C(accepted), C(refused) (the
      console's error marker), C(no-reply) (sent and never answered) or C(not-sent).
    - A failed task's C(msg) names the command that failed and the commands applied before it.
  returned: when kestrel-cli ran the dialog
  type: list
  elements: dict
  sample: [{"command": "console info off", "result": "accepted"},
           {"command": "httpd service off", "result": "accepted"},
           {"command": "upnp use on", "result": "refused"},
           {"command": "save", "result": "not-sent"}]
saved:
  description: Whether the router accepted C(save).
  returned: when kestrel-cli ran the dialog
  type: bool
  sample: false
unsaved_changes:
  description:
    - Whether the router's running settings may differ from its saved ones (a setting was
      accepted, or sent and never answered, and no C(save) was accepted after it).
  returned: when kestrel-cli ran the dialog
  type: bool
  sample: true
rc:
  description:
    - The exit status of kestrel-cli. 0 success, 1 usage error, 2 input refused, 3 no response,
      communication error or connection failure, 4 login password refused, 5 administrator
      password refused, 6 administrator mode held by another user, 7 a setting or the save failed,
      129, 130 or 143 ended by SIGHUP, SIGINT or SIGTERM.
  returned: always
  type: int
  sample: 4
address:
  description: The address, as given.
  returned: always
  type: str
  sample: 192.168.0.1
httpd:
  description: The state asked for C(httpd service).
  returned: always
  type: str
  sample: "off"
upnp:
  description: The state asked for C(upnp use).
  returned: always
  type: str
  sample: "off"
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kestrel.router.plugins.module_utils.kestrel_cli import (
    ARGUMENT_SPEC, MUTUALLY_EXCLUSIVE, command, outcome, password_problem, passwords_input)


def main():
    module = AnsibleModule(argument_spec=ARGUMENT_SPEC, mutually_exclusive=MUTUALLY_EXCLUSIVE,
                           supports_check_mode=False)
    params = module.params
    problem = password_problem(params)
    if problem:
        module.fail_json(msg=problem, rc=2)
    executable = params['executable'] or module.get_bin_path('kestrel-cli', required=True)
    rc, stdout, stderr = module.run_command(command(executable, params),
                                            data=passwords_input(params), binary_data=True)
    result = outcome(params, rc, stdout, stderr)
    if result.pop('failed', False):
        module.fail_json(**result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
