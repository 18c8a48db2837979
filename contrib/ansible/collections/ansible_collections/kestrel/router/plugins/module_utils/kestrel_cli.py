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
    via=dict(type='str'),
    proxy_command=dict(type='str'),
    executable=dict(type='path'),
)

MUTUALLY_EXCLUSIVE = [['via', 'proxy_command']]

PROXY_PREFIX = 'kestrel-cli: proxy: '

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
            '--port', str(params['port']), '--password-file', '-', '--json'] + route(params)


def route(params):
    '''How the connection goes: through a jump host, a proxy command, or straight.'''
    if params.get('via'):
        return ['--via=' + params['via']]
    if params.get('proxy_command'):
        return ['--proxy-command=' + params['proxy_command']]
    return []


def proxy_error(stderr):
    '''The proxy's last line of standard error that kestrel-cli printed after a failure.'''
    for line in reversed(stderr.splitlines()):
        if line.startswith(PROXY_PREFIX):
            return line[len(PROXY_PREFIX):]
    return None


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


def commands_of(report):
    '''Each command of the run that changes a setting, in order, with what became of it
    (accepted, refused, no-reply, not-sent); [] when kestrel-cli knew nothing of the run.'''
    commands = report.get('commands')
    if not isinstance(commands, list):
        return []
    return [dict(command=str(entry.get('command', '')), result=str(entry.get('result', '')))
            for entry in commands if isinstance(entry, dict)]


def failed_command_text(messages, commands, unsaved):
    '''The dialog's messages, then the command that failed and what was applied before it;
    just the messages when no command failed (a refused password, no response).'''
    text = ' / '.join(messages)
    for i, entry in enumerate(commands):
        if entry['result'] in ('refused', 'no-reply'):
            applied = [done['command'] for done in commands[:i] if done['result'] == 'accepted']
            text += ': %s %s; applied before it: %s' % (
                entry['command'], entry['result'].replace('-', ' '),
                ', '.join(applied) if applied else 'nothing')
            if unsaved:
                text += '; not saved: the running settings may differ from the saved ones'
            return text
    return text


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
    commands = commands_of(report)
    unsaved = report.get('unsaved_changes') is True
    result.update(messages=messages, result=int(report.get('result', 0)),
                  outcome=str(report.get('outcome') or ''), commands=commands,
                  saved=report.get('saved') is True, unsaved_changes=unsaved,
                  msg=' / '.join(messages))
    if rc != 0 or report.get('ok') is not True:
        result['failed'] = True
        result['msg'] = failed_command_text(messages, commands, unsaved)
        # A setting that reached the router changed it, saved or not.
        result['changed'] = unsaved or result['saved']
        reason = proxy_error(stderr)
        if reason:
            result.update(proxy_error=reason, msg=result['msg'] + ' / proxy: ' + reason)
    else:
        result['changed'] = True
    return result
