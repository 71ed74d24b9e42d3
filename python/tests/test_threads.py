"""Several threads calling the driver at once: the library's lock keeps every
exchange whole, whether the threads share one Func or each has its own."""

import threading

import pytest

import draveltax

THREADS = 4
ROUNDS = 25


@pytest.mark.parametrize("shared", [True, False], ids=["one Func", "a Func each"])
def test_concurrent_calls_stay_sound(func, daxemu, link, shared):
    assert func.StartSeans() == 0
    lines = []
    draveltax.trace(lambda direction, data, line: lines.append((direction, data)))
    failures = []
    start = threading.Barrier(THREADS)

    def work():
        mine = func if shared else draveltax.Func()
        start.wait()
        for _ in range(ROUNDS):
            codes = (mine.StartSeans(), mine.GetDate(), mine.GetDllVer())
            if codes != (0, 0, "270502-16.00"):
                failures.append(codes)
        if not shared:
            mine.close()

    threads = [threading.Thread(target=work) for _ in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    assert not any(thread.is_alive() for thread in threads)
    assert failures == []
    # Every request was answered before the next went out: no two frames
    # leave without an answer between them.
    outgoing_in_a_row = 0
    requests = 0
    for direction, data in lines:
        if direction == "in":
            outgoing_in_a_row = 0
        elif data.startswith(b"\x02"):
            requests += 1
            outgoing_in_a_row += 1
            assert outgoing_in_a_row == 1
    assert requests == THREADS * ROUNDS * 2


def test_close_waits_for_the_calls_under_way(func, daxemu):
    assert func.OpenTCPDLL("Иванова", "", daxemu.host, daxemu.port, 0) == 0
    calling = threading.Event()
    outcome = []

    def work():
        try:
            while True:
                outcome.append(func.StartSeans())
                calling.set()
        except ValueError as error:
            outcome.append(error)

    worker = threading.Thread(target=work)
    worker.start()
    assert calling.wait(30)
    func.close()
    worker.join(30)
    assert not worker.is_alive()
    assert isinstance(outcome[-1], ValueError) and set(outcome[:-1]) == {0}
