"""Runs a sweep's batches in forked worker processes rather than threads.

    import forked_pool              # with scripts/ on sys.path
    for result in forked_pool.map_forked(run, range(0, n, batch), jobs):
        ...

A batch writes its variants, dumps them and judges each against its whole package in Python; with
threads the judging held the interpreter lock, so three jobs ran hardly faster than one. The
workers are forked, so `run` may be a closure over whatever the sweep has read (the whole
documents, the parts' bytes); what it gives back must pickle, and is best small (verdicts, not
documents). Results come in the order of the items.
"""
import multiprocessing
from concurrent.futures import ProcessPoolExecutor

_WORK = None


def _call(item):
    return _WORK(item)


def map_forked(func, items, jobs):
    global _WORK
    _WORK = func
    with ProcessPoolExecutor(max(jobs, 1), mp_context=multiprocessing.get_context("fork")) as pool:
        yield from pool.map(_call, items)
