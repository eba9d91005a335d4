# The exact seek as PyAV's users write it, for bench_video's anchor: one open
# container; for each frame index read from stdin, seek backward to the key
# frame at or before its time, decode on to the frame, convert it to BGRA and
# answer with the index the picture's cells carry (-1 when none came out).
import sys

import av
import numpy

CELLS = 12


def code(bgra):
    height, width = bgra.shape[:2]
    cell = width // CELLS
    row = bgra[height // 8]
    value = 0
    for bit in range(CELLS):
        b, g, r = (int(c) for c in row[bit * cell + cell // 2][:3])
        if (r * 11 + g * 16 + b * 5) // 32 > 128:
            value |= 1 << bit
    return value


def main():
    container = av.open(sys.argv[1])
    stream = container.streams.video[0]
    stream.thread_type = "AUTO"
    rate = stream.average_rate
    start = stream.start_time or 0
    for line in sys.stdin:
        target = int(line)
        wanted = start + int(round(target / rate / stream.time_base))
        container.seek(wanted, backward=True, any_frame=False, stream=stream)
        answer = -1
        for frame in container.decode(stream):
            if frame.pts is not None and frame.pts >= wanted:
                answer = code(frame.to_ndarray(format="bgra"))
                break
        sys.stdout.write(f"{answer}\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
