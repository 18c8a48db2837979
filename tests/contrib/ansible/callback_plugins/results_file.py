# -*- coding: utf-8 -*-
# For the playbook test: every host's task results and the run's stats as one
# JSON file, so the test reads data instead of Ansible's screen output.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
name: results_file
type: aggregate
short_description: write the task results of every host to a JSON file
description:
  - At the end of the run, writes every host's results and stats as one JSON object to the
    file named by the environment variable KESTREL_RESULTS_FILE.
requirements:
  - enabled in the configuration (callbacks_enabled)
'''

import json
import os

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'results_file'
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super(CallbackModule, self).__init__()
        self._results = {}

    def _record(self, result, status):
        entry = dict(result._result)
        entry['status'] = status
        self._results.setdefault(result._host.get_name(), []).append(entry)

    def v2_runner_on_ok(self, result):
        self._record(result, 'ok')

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._record(result, 'failed')

    def v2_runner_on_skipped(self, result):
        self._record(result, 'skipped')

    def v2_runner_on_unreachable(self, result):
        self._record(result, 'unreachable')

    def v2_playbook_on_stats(self, stats):
        summary = {host: stats.summarize(host) for host in sorted(stats.processed.keys())}
        with open(os.environ['KESTREL_RESULTS_FILE'], 'w', encoding='utf-8') as file:
            json.dump({'results': self._results, 'stats': summary}, file, default=str,
                      ensure_ascii=False)
