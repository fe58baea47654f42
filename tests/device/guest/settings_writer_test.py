#!/usr/bin/env python3
"""The power-cut checker's verdicts: what a store found after a cut may hold,
given the writer's log. A wrong verdict here would hide a lost or torn commit."""

import os
import tempfile
import unittest

import settings_writer as w


def state(*rounds):
    """The store after the given rounds were committed, in order."""
    s = {}
    for n in rounds:
        s.update(w.round_values(n))
    return s


def log(*lines):
    return [ln.split(" ", 2) for ln in lines]


SETUP = ("begin 0 tool", "ack 0")


class Judge(unittest.TestCase):
    def test_verdicts(self):
        mixed = state(0, 1, 2, 3)
        mixed["pc_b"] = w.value(5, "pc_b")  # one key of the round after
        torn = state(0, 1)
        torn["pc_a"] = torn["pc_a"][:-7]
        extra = state(0, 1)
        extra["cur_net_policy"] = "-1"
        cases = [
            # (what, log, store, round found or None)
            ("fresh disk, nothing written", (), {}, -1),
            ("fresh disk but values appear", (), state(1), None),
            ("last acked round", SETUP + ("begin 1 tool", "ack 1"), state(0, 1), 1),
            ("acked round lost", SETUP + ("begin 1 tool", "ack 1"), state(0), None),
            ("cut in a commit, old round kept", SETUP + ("begin 1 tool", "ack 1", "begin 2 devinfo"),
             state(0, 1), 1),
            ("cut in a commit, new round landed", SETUP + ("begin 1 tool", "ack 1", "begin 2 devinfo"),
             state(0, 1, 2), 2),
            ("two rounds ahead of the log", SETUP + ("begin 1 tool", "ack 1"), state(0, 1, 2, 3), None),
            ("keys of two rounds in one store", SETUP + ("begin 1 tool", "ack 1", "begin 2 devinfo", "ack 2",
                                                        "begin 3 tool", "ack 3", "begin 4 devinfo"), mixed, None),
            ("a value cut short", SETUP + ("begin 1 tool", "ack 1"), torn, None),
            ("anchor gone", SETUP + ("begin 1 tool", "ack 1"),
             {k: v for k, v in state(0, 1).items() if k != "pc_anchor"}, None),
            ("linkmgr's own keys left out", SETUP + ("begin 1 tool", "ack 1"), extra, 1),
            # A round cut before it landed is gone for good: later rounds build on the one before.
            ("round that did not land stays out",
             SETUP + ("begin 1 tool", "ack 1", "begin 2 devinfo", "found 1", "begin 3 tool", "ack 3"),
             state(0, 1, 3), 3),
            ("round that did not land comes back",
             SETUP + ("begin 1 tool", "ack 1", "begin 2 devinfo", "found 1", "begin 3 tool", "ack 3"),
             state(0, 1, 2, 3), None),
            ("round that landed stays in",
             SETUP + ("begin 1 tool", "ack 1", "begin 2 devinfo", "found 2", "begin 3 tool", "ack 3"),
             state(0, 1, 2, 3), 3),
            ("round that landed then lost",
             SETUP + ("begin 1 tool", "ack 1", "begin 2 devinfo", "found 2", "begin 3 tool", "ack 3"),
             state(0, 1, 3), None),
        ]
        for what, lines, store, want in cases:
            with self.subTest(what):
                found, why = w.judge(log(*lines), store)
                self.assertEqual(want, found, why)
                self.assertEqual(want is None, why is not None)

    def test_failed_commit_in_log_stops_the_check(self):
        with self.assertRaises(SystemExit):
            w.judge(log(*SETUP, "begin 1 tool", "fail 1 nvram commit: status 1"), state(0))


class Values(unittest.TestCase):
    def test_each_round_and_key_has_its_own_value_within_the_store_limit(self):
        seen = set()
        for n in range(1, 400):
            for k in w.TOOL_KEYS:
                v = w.value(n, k)
                self.assertLessEqual(len(v), 4096)
                self.assertNotIn(v, seen)
                seen.add(v)

    def test_rounds_write_only_owned_keys(self):
        for n in range(0, 6):
            self.assertLessEqual(set(w.round_values(n)), w.OWNED)


class Log(unittest.TestCase):
    def test_a_line_cut_short_never_counts(self):
        with tempfile.TemporaryDirectory() as d:
            p = os.path.join(d, "acks.log")
            with open(p, "wb") as f:
                f.write(b"begin 0 tool\nack 0\nbegin 1 tool\nack")
            self.assertEqual([["begin", "0", "tool"], ["ack", "0"], ["begin", "1", "tool"]], w.read_log(p))
            self.assertEqual([], w.read_log(os.path.join(d, "missing")))


if __name__ == "__main__":
    unittest.main()
