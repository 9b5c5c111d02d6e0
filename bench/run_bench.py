#!/usr/bin/env python3
"""Runs the benchmarks of bench/ and writes bench/RESULTS.md and bench/results.png.

Usage: run_bench.py BUILD_DIR [--quick]

BUILD_DIR is a Release build with -DLUMO_BUILD_BENCH=ON. --quick shortens every
run (for trying the script, not for numbers).
"""

import json
import os
import platform
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# Frame sizes in the order of bench_support.hpp, with the rate each must
# sustain without loss for 10 s.
SIZES = [
    ("640x480 Mono8", 2000),
    ("1280x1024 Mono8", 500),
    ("1920x1080 BGR8", 150),
    ("2448x2048 Mono8", 150),
]
RATES = [100, 150, 300, 500, 1000, 2000]
MAX_FRAMES_OVER_IDLE = 24
NO_LOSS_TARGET_RATIO = 1.2
LOAD_LIMIT = 0.5
LOAD_WAIT_S = 180
# Process-wide allocator settings for the comparison runs: one arena (the
# grab thread allocates frames, the executor thread frees them), frames up to
# 32 MB from the heap instead of fresh mappings, and freed memory kept by the
# process instead of handed back to the kernel after each frame.
MALLOC_TUNABLES = ("glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=33554432:"
                   "glibc.malloc.trim_threshold=1073741824")


def log(msg):
    print(msg, flush=True)


def load1():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def wait_for_quiet_machine():
    """Waits (a few minutes at most) for the 1-minute load to drop below LOAD_LIMIT."""
    deadline = time.time() + LOAD_WAIT_S
    load = load1()
    while load > LOAD_LIMIT and time.time() < deadline:
        log(f"  load {load:.2f} > {LOAD_LIMIT}: waiting for a quieter machine...")
        time.sleep(15)
        load = load1()
    return load


def machine():
    model, cores = "unknown", os.cpu_count()
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            key, _, value = line.partition(":")
            if key.strip() == "Model name":
                model = value.strip()
    except (OSError, subprocess.CalledProcessError):
        pass
    return model, cores


# ---------------------------------------------------------------- frame cost

def run_frame_cost(build, quick):
    exe = os.path.join(build, "bench", "lumo_bench_frame_cost")
    out = os.path.join(build, "bench", "frame_cost.json")
    args = [exe, f"--benchmark_out={out}", "--benchmark_out_format=json",
            "--benchmark_repetitions=" + ("1" if quick else "5"),
            "--benchmark_min_time=" + ("0.05" if quick else "0.3")]
    if not quick:
        args.append("--benchmark_report_aggregates_only=true")
    subprocess.run(args, check=True)
    with open(out) as f:
        data = json.load(f)
    times = {}   # run name -> median real time in ns
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        times[b["run_name"]] = b["real_time"] * scale
    return times, data["context"]


# ---------------------------------------------------------------- pipeline

def run_pipeline(build, size, fps, seconds, probe=False, tunables=None):
    exe = os.path.join(build, "bench", "lumo_bench_pipeline")
    args = [exe, "--size", str(size), "--fps", str(fps), "--seconds", str(seconds)]
    # one second of warm-up precedes the window
    if probe:
        args.append("--probe")
    env = dict(os.environ)
    env.pop("GLIBC_TUNABLES", None)
    if tunables:
        env["GLIBC_TUNABLES"] = tunables
    out = subprocess.run(args, capture_output=True, text=True, env=env, timeout=seconds + 60)
    if out.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed: {out.stderr}")
    result = json.loads(out.stdout.strip().splitlines()[-1])
    result["tuned"] = bool(tunables)
    lost = "no loss" if result["lost"] == 0 else (
        f"lost {result['lost']} (camera-side {result['camera_dropped']})")
    lost += f", warm-up drops {result['warmup_dropped']}"
    extra = ""
    if probe:
        extra = f", latency p50 {result['latency_p50_us']:.0f} us p99 {result['latency_p99_us']:.0f} us"
    log(f"  {result['size']:>16} {fps:>5} fps {seconds:>4} s{' probe' if probe else ''}"
        f"{' tuned' if tunables else ''}: produced {result['produced_fps']:.1f} fps, "
        f"delivered {result['delivered_fps']:.1f} fps, {lost}, CPU {result['cpu_cores']:.2f} cores"
        f"{extra}")
    return result


def sweep(build, seconds):
    """Every size at rising rates; a size stops after two losing rates in a row."""
    results = []
    for index, _ in enumerate(SIZES):
        losing = 0
        for fps in RATES:
            r = run_pipeline(build, index, fps, seconds)
            results.append(r)
            losing = losing + 1 if r["lost"] > 0 else 0
            if losing == 2:
                break
    return results


def best_no_loss(build, sweep_results, seconds):
    """The highest sweep rate without loss, confirmed by a longer run (else the next lower)."""
    best = []
    for index, (name, _) in enumerate(SIZES):
        candidates = sorted(
            (r["fps_requested"] for r in sweep_results if r["size"] == name and r["lost"] == 0),
            reverse=True)
        confirmed = None
        for fps in candidates[:3]:
            r = run_pipeline(build, index, fps, seconds)
            if r["lost"] == 0:
                confirmed = r
                break
        best.append((name, confirmed))
    return best


# ---------------------------------------------------------------- report

def fmt_ns(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.1f} µs"
    return f"{ns:.1f} ns"


def pipeline_row(r):
    frames = r["peak_over_idle_frames"]
    delivered = r["produced"] - r["pipeline_lost"]
    ratio = delivered / max(1, r["produced"] + r["camera_dropped"])
    return (f"| {r['size']} | {r['fps_requested']:.0f} | {r['seconds']:.0f} | "
            f"{r['produced_fps']:.1f} | {r['delivered_fps']:.1f} | {ratio:.4f} | "
            f"{r['camera_dropped']} | {r['pipeline_lost']} | {r['warmup_dropped']} | "
            f"{100 * r['cpu_cores']:.1f} % | {r['peak_mb'] - r['idle_mb']:.1f} MB ({frames:.1f}) |")


PIPELINE_HEADER = (
    "| size | asked fps | s | produced fps | delivered fps | delivered / made | "
    "camera-side drops | pipeline losses | drops in the 1-s warm-up | CPU (of one core) | "
    "peak RSS over idle (frames) |\n"
    "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")


def write_report(path, ctx, times, sweep_results, best, targets, targets_tuned, load_before,
                 load_after, quick):
    model, cores = machine()
    lines = []
    add = lines.append
    add("# Benchmark results")
    add("")
    add("Written by `scripts/bench` (bench/run_bench.py); do not edit by hand.")
    add("")
    add(f"- Machine: {model}, {cores} cores (shared), {platform.system()} {platform.release()}")
    add(f"- Date: {time.strftime('%Y-%m-%d %H:%M %Z')}; 1-minute load {load_before:.2f} before "
        f"the run, {load_after:.2f} after")
    add("- Build: Release, the simulated camera SDK and the ROS 2 stand-in of this repository; "
        "Google Benchmark " + ("(Debian's library reports itself as a debug build; that concerns "
                               "only its own bookkeeping, not the code measured)"
                               if ctx.get("library_build_type") == "debug" else ""))
    if quick:
        add("- **Quick run (--quick): every run shortened, numbers not for reporting.**")
    add("")

    add("## Camera path: ImageCallback per frame")
    add("")
    add("Entry of `LumoCameraNode::ImageCallback` to the return of `publish`, called directly on "
        "a camera node with no camera (empty simulated world), intra-process on. Baseline: "
        "`std::vector<uint8_t>` built from the frame's bytes (one allocation, one copy). Median "
        "wall time per frame of 5 repetitions; ratio = time / baseline of the same size, same run.")
    add("")
    add("| size | bytes | baseline (alloc + copy) | no subscriber | ratio | "
        "one subscriber (viewer) | ratio |")
    add("|---|---:|---:|---:|---:|---:|---:|")
    cost_rows = []
    for index, (name, _) in enumerate(SIZES):
        base = times.get(f"Baseline_AllocCopy/{index}/real_time")
        none = times.get(f"ImageCallback_NoSubscriber/{index}/real_time")
        one = times.get(f"ImageCallback_OneSubscriber/{index}/real_time")
        if not (base and none and one):
            continue
        w, h = name.split()[0].split("x")
        nbytes = int(w) * int(h) * (3 if "BGR8" in name else 1)
        cost_rows.append((name, nbytes, base, none, one))
        add(f"| {name} | {nbytes} | {fmt_ns(base)} | {fmt_ns(none)} | {none / base:.2f}x | "
            f"{fmt_ns(one)} | {one / base:.2f}x |")
    add("")
    add("With a subscriber and intra-process delivery, `publish(const Image &)` copies the "
        "message once more for the subscription (as rclcpp does for a publish by reference), so "
        "that column holds two copies plus the hand-over to the executor.")
    add("")

    viewer = times.get("Viewer_ImageCallback/real_time")
    empty = times.get("Viewer_EmptyCallback/real_time")
    add("## Viewer: image_callback per image")
    add("")
    add("| callback | time per image |")
    add("|---|---:|")
    if viewer and empty:
        add(f"| `LumoImageViewerNode::image_callback` | {viewer:.1f} ns |")
        add(f"| empty function taking the same `Image::SharedPtr` | {empty:.1f} ns |")
        add(f"| difference | {viewer - empty:.1f} ns |")
    add("")
    add("Both take the shared pointer by value (one reference-count increment and decrement); the "
        "viewer adds its increment, its remainder test and, every 500th image, a log call (to a "
        "handler that drops it).")
    add("")

    add("## End to end: simulated camera -> camera component -> viewer, one process")
    add("")
    add("Both components created with `use_intra_process_comms` true and spun by one "
        "single-threaded executor on its own thread, as `component_container` does without "
        "`--multi-threaded`. Each row is a fresh process: the camera component is created, "
        "streams one second of warm-up (reported apart: the heap grows to its working set "
        "and every new frame buffer pays its first page faults), then the window measured "
        "(3 s in the sweep, 10 s elsewhere). produced = frames the simulated camera "
        "handed to `ImageCallback` (`camera_sim::frames_delivered()`); camera-side drops = frames "
        "the camera made while all 10 of its image buffers were taken "
        "(`camera_sim::frames_dropped()`); delivered = the sum of the viewer's own "
        "`=== VIEWER RECEIVED FPS ... (frames: N ...)` lines, caught by an rcutils output handler; "
        "pipeline losses = produced - delivered (frames dropped from the viewer's keep-last-10 "
        "queue; counted over the whole run, as the viewer's lines do not follow the window, and "
        "charged to the window). Camera-side drops and pipeline losses together are the frames "
        "lost. CPU = user + system seconds of the process per second of streaming. Peak RSS = "
        "VmHWM at the end (warm-up included) minus VmHWM before the camera component was "
        "created, in MB and in frames of that size.")
    add("")
    add("### Sweep (short runs)")
    add("")
    add(PIPELINE_HEADER)
    for r in sweep_results:
        add(pipeline_row(r))
    add("")
    add("### Highest rate without loss (confirmed over 10 s)")
    add("")
    add(PIPELINE_HEADER)
    for name, r in best:
        if r:
            add(pipeline_row(r))
        else:
            add(f"| {name} | none of the swept rates | | | | | | | | | |")
    add("")

    add("### At the target rates (10 s)")
    add("")
    add("Without and with the latency probe. Latency: `header.stamp` is set at the start of "
        "`ImageCallback` from the node clock (system time), i.e. when the SDK's callback begins; "
        "the probe is one more subscription (a const shared pointer callback, in the same "
        "executor, like a third component) that reads the system clock when its callback starts. "
        "Its callback runs next to the viewer's on the same executor thread, so the figure is "
        "the time from the SDK's callback to the frame's callback in the executor, for the "
        "frames of the window. Time a frame waited in the camera's buffers before the SDK's "
        "callback is not in it (that shows as camera-side drops). The probe "
        "costs one more copy of each frame: the viewer takes ownership of the published message, "
        "so a second subscriber gets a copy of its own.")
    add("")
    add(PIPELINE_HEADER)
    for r in targets:
        add(pipeline_row(r))
    add("")
    add("| size | fps | latency samples | p50 | p99 | max | frame period |")
    add("|---|---:|---:|---:|---:|---:|---:|")
    for r in targets:
        if r["probe"]:
            add(f"| {r['size']} | {r['fps_requested']:.0f} | {r['latency_samples']} | "
                f"{r['latency_p50_us']:.0f} µs | {r['latency_p99_us']:.0f} µs | "
                f"{r['latency_max_us']:.0f} µs | {1e6 / r['fps_requested']:.0f} µs |")
    add("")
    if targets_tuned:
        add("### At the target rates with the allocator tuned (10 s)")
        add("")
        add(f"The same runs with `GLIBC_TUNABLES={MALLOC_TUNABLES}` in the environment: frames "
            "up to 32 MB come from one heap (one arena for all threads) instead of fresh "
            "mappings, and freed frames stay with the process instead of being returned to the "
            "kernel after each frame, so the copies stop paying a page fault per 4 KiB.")
        add("")
        add(PIPELINE_HEADER)
        for r in targets_tuned:
            add(pipeline_row(r))
        add("")
        add("| size | fps | p50 | p99 | frame period |")
        add("|---|---:|---:|---:|---:|")
        for r in targets_tuned:
            if r["probe"]:
                add(f"| {r['size']} | {r['fps_requested']:.0f} | {r['latency_p50_us']:.0f} µs | "
                    f"{r['latency_p99_us']:.0f} µs | {1e6 / r['fps_requested']:.0f} µs |")
        add("")

    add("## Targets")
    add("")
    add("| target | measured | met |")
    add("|---|---|---|")
    for name, nbytes, base, none, _ in cost_rows:
        if nbytes >= 1000000:
            ratio = none / base
            add(f"| camera path, no subscriber, {name}: at most {NO_LOSS_TARGET_RATIO}x baseline | "
                f"{ratio:.2f}x | {'yes' if ratio <= NO_LOSS_TARGET_RATIO else 'no'} |")
    for variant, rows in (("", targets), (" (allocator tuned)", targets_tuned)):
        for r in rows:
            period_us = 1e6 / r["fps_requested"]
            if not r["probe"]:
                add(f"| no loss over 10 s, {r['size']} at {r['fps_requested']:.0f} fps{variant} | "
                    f"lost {r['lost']} of {r['produced'] + r['camera_dropped']} "
                    f"(warm-up drops {r['warmup_dropped']}) | "
                    f"{'yes' if r['lost'] == 0 else 'no'} |")
                add(f"| peak RSS at most idle + {MAX_FRAMES_OVER_IDLE} frames, {r['size']}"
                    f"{variant} | +{r['peak_over_idle_frames']:.1f} frames | "
                    f"{'yes' if r['peak_over_idle_frames'] <= MAX_FRAMES_OVER_IDLE else 'no'} |")
            else:
                add(f"| p99 latency under one period ({period_us:.0f} µs), {r['size']} at "
                    f"{r['fps_requested']:.0f} fps{variant} | {r['latency_p99_us']:.0f} µs "
                    f"(lost {r['lost']}) | {'yes' if r['latency_p99_us'] < period_us else 'no'} |")
    add("")
    with open(path, "w") as f:
        f.write("\n".join(lines))
    return "\n".join(lines)


def plot(build, best, targets, targets_tuned, png):
    """Delivered rate and CPU against frame size (gnuplot)."""
    dat = os.path.join(build, "bench", "results.dat")
    by_size = {}
    for name, r in best:
        by_size.setdefault(name, {})["best"] = r
    for r in targets:
        if not r["probe"]:
            by_size.setdefault(r["size"], {})["target"] = r
    for r in targets_tuned:
        if not r["probe"]:
            by_size.setdefault(r["size"], {})["tuned"] = r
    with open(dat, "w") as f:
        f.write("# MB best_fps best_cpu% target_fps delivered_fps target_cpu% tuned_fps "
                "tuned_cpu% label\n")
        # In order of frame size, so that the lines join neighbours.
        order = sorted(SIZES, key=lambda item: next(
            (r["frame_bytes"] for r in (by_size.get(item[0], {}).values()) if r), 0))
        for name, _ in order:
            entry = by_size.get(name, {})
            best_r, target_r, tuned_r = entry.get("best"), entry.get("target"), entry.get("tuned")
            ref = best_r or target_r or tuned_r
            if ref is None:
                continue
            mb = ref["frame_bytes"] / 1e6

            def val(r, key, scale=1.0):
                return f"{r[key] * scale:.2f}" if r else "NaN"
            f.write(f"{mb:.3f} {val(best_r, 'delivered_fps')} {val(best_r, 'cpu_cores', 100)} "
                    f"{val(target_r, 'fps_requested')} {val(target_r, 'delivered_fps')} "
                    f"{val(target_r, 'cpu_cores', 100)} {val(tuned_r, 'delivered_fps')} "
                    f"{val(tuned_r, 'cpu_cores', 100)} \"{name}\"\n")
    draw(dat, png)


def draw(dat, png):
    script = f"""
set terminal pngcairo size 1000,420 font ',10'
set output '{png}'
set multiplot layout 1,2 title 'lumo\\_camera: simulated camera -> camera -> viewer, one process, intra-process'
set logscale x
set xlabel 'frame size (MB)'
set grid
set key top right
set logscale y
set ylabel 'frames per second'
set title 'Delivered rate'
plot '{dat}' using 1:2 with linespoints pt 7 title 'highest rate without loss (10 s)', \\
     '' using 1:4 with points pt 6 ps 1.5 title 'target rate', \\
     '' using 1:5 with linespoints pt 5 title 'delivered at the target rate', \\
     '' using 1:7 with linespoints pt 9 title 'same, allocator tuned', \\
     '' using 1:2:9 with labels offset 0,1 font ',8' notitle
unset logscale y
set ylabel 'CPU (% of one core)'
set yrange [0:*]
set title 'CPU of the process'
plot '{dat}' using 1:3 with linespoints pt 7 title 'at the highest rate without loss', \\
     '' using 1:6 with linespoints pt 5 title 'at the target rate', \\
     '' using 1:8 with linespoints pt 9 title 'at the target rate, allocator tuned'
unset multiplot
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    quick = "--quick" in sys.argv[2:]
    short_s = 1 if quick else 3
    long_s = 2 if quick else 10

    load_before = load1() if quick else wait_for_quiet_machine()
    log(f"1-minute load {load_before:.2f}")
    log("== Per-frame cost (Google Benchmark)")
    times, ctx = run_frame_cost(build, quick)
    log("== End to end: sweep")
    sweep_results = sweep(build, short_s)
    log("== End to end: highest rate without loss, confirmed")
    best = best_no_loss(build, sweep_results, long_s)
    log("== End to end: target rates")
    targets = []
    targets_tuned = []
    for index, (_, fps) in enumerate(SIZES):
        targets.append(run_pipeline(build, index, fps, long_s))
        targets.append(run_pipeline(build, index, fps, long_s, probe=True))
    for index, (_, fps) in enumerate(SIZES):
        targets_tuned.append(run_pipeline(build, index, fps, long_s, tunables=MALLOC_TUNABLES))
        targets_tuned.append(
            run_pipeline(build, index, fps, long_s, probe=True, tunables=MALLOC_TUNABLES))
    load_after = load1()

    report = write_report(os.path.join(HERE, "RESULTS.md"), ctx, times, sweep_results, best,
                          targets, targets_tuned, load_before, load_after, quick)
    plot(build, best, targets, targets_tuned, os.path.join(HERE, "results.png"))
    print()
    print(report)
    log(f"\nWrote {os.path.join(HERE, 'RESULTS.md')} and {os.path.join(HERE, 'results.png')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
