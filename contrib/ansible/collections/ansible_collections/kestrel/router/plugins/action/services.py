# -*- coding: utf-8 -*-
# Copyright (c) 2026 the Kestrel developers
# MIT License (see LICENSE or https://opensource.org/licenses/MIT)
# SPDX-License-Identifier: MIT
#
# kestrel.router.services on the controller: checks the task's arguments
# against the module's and runs kestrel-cli --json directly, so a router's
# job costs one kestrel-cli and no module sent to a Python interpreter.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import shutil
import subprocess

from ansible.module_utils.common.parameters import remove_values
from ansible.module_utils.common.text.converters import to_bytes, to_text
from ansible.plugins.action import ActionBase
from ansible_collections.kestrel.router.plugins.module_utils.kestrel_cli import (
    ARGUMENT_SPEC, MUTUALLY_EXCLUSIVE, command, outcome, password_problem, passwords_input)


TEXTS = ('address', 'msg', 'messages', 'stderr', 'proxy_error')


class ActionModule(ActionBase):

    TRANSFERS_FILES = False

    def run(self, tmp=None, task_vars=None):
        # The base class sets these per object; with them off its run skips the
        # task in check mode (the console cannot tell what would change) and
        # refuses async.
        self._supports_check_mode = False
        self._supports_async = False
        result = super(ActionModule, self).run(tmp, task_vars)
        validation, params = self.validate_argument_spec(argument_spec=ARGUMENT_SPEC,
                                                         mutually_exclusive=MUTUALLY_EXCLUSIVE)
        result.update(self._run_job(params))
        # No password reaches the result, even one that a text from outside
        # (the address, kestrel-cli's output) happened to hold. Only the texts
        # are masked: masking every value, as a module's result is, would
        # turn a "changed" of False into a string when a password is a
        # piece of "False".
        secrets = set(validation._no_log_values)
        for name in TEXTS:
            if name in result:
                result[name] = remove_values(result[name], secrets)
        return result

    def _run_job(self, params):
        problem = password_problem(params)
        if problem:
            return dict(failed=True, changed=False, msg=problem, rc=2)
        executable = params['executable'] or shutil.which('kestrel-cli')
        if not executable:
            return dict(failed=True, changed=False, rc=1,
                        msg='kestrel-cli was not found in the PATH of the controller')
        try:
            # The passwords go to kestrel-cli's standard input only.
            job = subprocess.run(command(executable, params),
                                 input=to_bytes(passwords_input(params), errors='surrogate_or_strict'),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        except OSError as error:
            return dict(failed=True, changed=False, rc=1,
                        msg='cannot run %s: %s' % (executable, to_text(error.strerror)))
        return outcome(params, job.returncode,
                       to_text(job.stdout, errors='surrogate_or_replace'),
                       to_text(job.stderr, errors='surrogate_or_replace'))
