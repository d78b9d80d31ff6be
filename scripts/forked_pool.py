"""Runs a sweep's batches in forked worker processes rather than threads.

    import forked_pool              # with scripts/ on sys.path
    for result in forked_pool.map_forked(run, range(0, n, batch), jobs):
        ...

A batch writes its variants, dumps them and judges each against its whole package in Python; with
threads the judging held the interpreter lock, so three jobs ran hardly faster than one. The
workers are forked, so `run` may be a closure over whatever the sweep has read (the whole
documents, the parts' bytes); what it gives back must pickle, and is best small (verdicts, not
documents). Results come in the order of the items; no more than `ahead` items (four a worker by
default) are given out before their results are taken, so that results a slow consumer has not
taken yet do not pile up in memory.
"""
import collections
import multiprocessing
from concurrent.futures import ProcessPoolExecutor

_WORK = None


def _call(item):
    return _WORK(item)


def map_forked(func, items, jobs, ahead=None):
    global _WORK
    _WORK = func
    jobs = max(jobs, 1)
    ahead = ahead or 4 * jobs
    with ProcessPoolExecutor(jobs, mp_context=multiprocessing.get_context("fork")) as pool:
        pending = collections.deque()
        for item in items:
            pending.append(pool.submit(_call, item))
            if len(pending) >= ahead:
                yield pending.popleft().result()
        while pending:
            yield pending.popleft().result()
