#!/usr/bin/python
# -*- coding: utf-8 -*-
# Part of Kestrel: runs one router's job through kestrel-cli.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: services
short_description: Switch a router's web server and UPnP on or off over its Telnet console
description:
  - Runs C(kestrel-cli --json) for one router, on the host the task runs on (usually the
    controller, with C(connection=local)). It logs in to the router's Telnet console, enters
    administrator mode, sends C(httpd service on|off) and C(upnp use on|off), saves the
    configuration with C(save) and reports the outcome.
  - The checks, the dialogue with the console and the messages are those of the Kestrel dialog;
    the module only hands over the input and returns the outcome C(kestrel-cli) recorded.
  - The passwords reach C(kestrel-cli) on its standard input, never on its command line or in
    its environment, and are marked C(no_log).
version_added: "1.0.0"
author:
  - Kestrel developers
requirements:
  - C(kestrel-cli) on the host that runs the task (see C(executable)).
options:
  address:
    description:
      - IPv4 address of the router, checked as the dialog checks it.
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
    no_log: true
  admin_password:
    description:
      - The router's administrator password, with the same limits.
    type: str
    required: true
    no_log: true
  port:
    description:
      - TCP port of the console, for a console behind port forwarding.
    type: int
    default: 23
  executable:
    description:
      - Path of C(kestrel-cli). By default it is looked for in the C(PATH).
    type: path
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: none
    details:
      - The console cannot be asked for the current state of the two functions, so the module
        cannot tell in advance what would change. In check mode Ansible skips the task.
  diff_mode:
    support: none
  platform:
    platforms: posix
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
  description: The dialog's messages joined with C( / ), the success message or the failure's.
  returned: always
  type: str
  sample: ログインパスワードに誤りがあります
messages:
  description: Every message the dialog showed, in order, as the dialog wrote them.
  returned: when kestrel-cli ran the dialog
  type: list
  elements: str
  sample: ["'httpd service'コマンドを'off'に設定しました。\r\n'upnp use'コマンドを'off'に設定しました。"]
result:
  description: The result code that ended a failed execution; 0 after a success or a refused input.
  returned: when kestrel-cli ran the dialog
  type: int
  sample: 33074
rc:
  description:
    - The exit status of kestrel-cli. 0 success, 1 usage error, 2 input refused, 3 no response,
      communication error or connection failure, 4 login password refused, 5 administrator
      password refused, 6 administrator mode held by another user, 7 a setting or the save failed.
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

import json

from ansible.module_utils.basic import AnsibleModule


def on_off(value):
    return 'on' if value else 'off'


def passwords_input(module):
    '''The two lines kestrel-cli reads from its standard input. Each ends in CR LF: the reader
    takes the CR before the LF as part of the line ending, so a password that itself ends in CR
    arrives whole, for the dialog to refuse as it would.'''
    for name in ('login_password', 'admin_password'):
        if '\n' in module.params[name]:
            module.fail_json(msg='%s holds a line feed, which cannot reach the console' % name,
                             rc=2)
    return module.params['login_password'] + '\r\n' + module.params['admin_password'] + '\r\n'


def read_report(stdout):
    '''The JSON object kestrel-cli --json printed, or None.'''
    lines = [line for line in stdout.splitlines() if line.strip()]
    if not lines:
        return None
    try:
        report = json.loads(lines[-1])
    except ValueError:
        return None
    return report if isinstance(report, dict) else None


def main():
    module = AnsibleModule(
        argument_spec=dict(
            address=dict(type='str', required=True),
            httpd=dict(type='bool', required=True),
            upnp=dict(type='bool', required=True),
            login_password=dict(type='str', required=True, no_log=True),
            admin_password=dict(type='str', required=True, no_log=True),
            port=dict(type='int', default=23),
            executable=dict(type='path'),
        ),
        supports_check_mode=False,
    )
    params = module.params
    executable = params['executable'] or module.get_bin_path('kestrel-cli', required=True)
    # "=" keeps an address that begins with "-" from reading as an option.
    command = [executable, '--address=' + params['address'],
               '--httpd', on_off(params['httpd']), '--upnp', on_off(params['upnp']),
               '--port', str(params['port']), '--password-file', '-', '--json']
    rc, stdout, stderr = module.run_command(command, data=passwords_input(module),
                                            binary_data=True)

    outcome = dict(address=params['address'], httpd=on_off(params['httpd']),
                   upnp=on_off(params['upnp']), rc=rc)
    report = read_report(stdout)
    if report is None:
        # kestrel-cli ended before the dialog ran (a usage error); its reason is on stderr.
        module.fail_json(msg=stderr.strip() or 'kestrel-cli gave no result', changed=False,
                         stderr=stderr, **outcome)
    messages = [str(message) for message in report.get('messages', [])]
    outcome.update(messages=messages, result=int(report.get('result', 0)),
                   msg=' / '.join(messages))
    if rc != 0 or report.get('ok') is not True:
        module.fail_json(changed=False, **outcome)
    module.exit_json(changed=True, **outcome)


if __name__ == '__main__':
    main()
