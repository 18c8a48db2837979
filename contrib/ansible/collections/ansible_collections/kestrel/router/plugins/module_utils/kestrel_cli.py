# -*- coding: utf-8 -*-
# Copyright (c) 2026 the Kestrel developers
# MIT License (see LICENSE or https://opensource.org/licenses/MIT)
# SPDX-License-Identifier: MIT
#
# What the services module and its action plugin share: the arguments, the
# kestrel-cli command line and its input, and the reading of its outcome.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

ARGUMENT_SPEC = dict(
    address=dict(type='str', required=True),
    httpd=dict(type='bool', required=True),
    upnp=dict(type='bool', required=True),
    login_password=dict(type='str', required=True, no_log=True),
    admin_password=dict(type='str', required=True, no_log=True),
    port=dict(type='int', default=23),
    executable=dict(type='path'),
)

PASSWORDS = ('login_password', 'admin_password')


def on_off(value):
    return 'on' if value else 'off'


def password_problem(params):
    '''Why the passwords cannot be handed over, or None.'''
    for name in PASSWORDS:
        if '\n' in params[name]:
            return '%s holds a line feed, which cannot reach the console' % name
    return None


def passwords_input(params):
    '''The two lines kestrel-cli reads from its standard input. Each ends in CR LF: the reader
    takes the CR before the LF as part of the line ending, so a password that itself ends in CR
    arrives whole, for the dialog to refuse as it would.'''
    return params['login_password'] + '\r\n' + params['admin_password'] + '\r\n'


def command(executable, params):
    '''kestrel-cli's arguments: the passwords come on standard input, never here.'''
    # "=" keeps an address that begins with "-" from reading as an option.
    return [executable, '--address=' + params['address'],
            '--httpd', on_off(params['httpd']), '--upnp', on_off(params['upnp']),
            '--port', str(params['port']), '--password-file', '-', '--json']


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


def outcome(params, rc, stdout, stderr):
    '''The task's result from kestrel-cli's exit status and output: failed, changed, msg, rc,
    and what the dialog said.'''
    result = dict(address=params['address'], httpd=on_off(params['httpd']),
                  upnp=on_off(params['upnp']), rc=rc, changed=False)
    report = read_report(stdout)
    if report is None:
        # kestrel-cli ended before the dialog ran (a usage error); its reason is on stderr.
        result.update(failed=True, msg=stderr.strip() or 'kestrel-cli gave no result',
                      stderr=stderr)
        return result
    messages = [str(message) for message in report.get('messages', [])]
    result.update(messages=messages, result=int(report.get('result', 0)),
                  msg=' / '.join(messages))
    if rc != 0 or report.get('ok') is not True:
        result['failed'] = True
    else:
        result['changed'] = True
    return result
