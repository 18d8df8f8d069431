# Two starts of a package, each on a pseudo-terminal of its own, released together. A start that
# asks for Enter is answered only once the other start has ended (or after 30 s), as by a person
# who is not at the terminal at once. Prints both exit codes; each one's output in <dir>/<side>.out.
#   ptypair.py <program> <dir>
import os, pty, select, sys, time

prog, folder = sys.argv[1], sys.argv[2]
gate_r, gate_w = os.pipe()
kids = {}
for side in "ab":
    pid, fd = pty.fork()
    if pid == 0:
        os.close(gate_w)
        os.read(gate_r, 1)
        os.execv(prog, [prog, "-execute", f"{folder}/{side}.zip"])
    kids[side] = (pid, fd)
os.close(gate_r)
time.sleep(0.5)
os.close(gate_w)  # both read the end of the pipe at the same moment
start = time.time()
out = {side: b"" for side in kids}
codes, answered = {}, set()
while len(codes) < 2 and time.time() - start < 120:
    open_fds = [fd for side, (pid, fd) in kids.items() if side not in codes]
    ready, _, _ = select.select(open_fds, [], [], 0.1)
    for side, (pid, fd) in kids.items():
        if fd in ready:
            try:
                out[side] += os.read(fd, 4096)
            except OSError:
                pass
        if side not in codes:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                codes[side] = os.waitstatus_to_exitcode(status)
    for side, (pid, fd) in kids.items():
        asks = side not in codes and side not in answered and b"[Enter]" in out[side]
        if asks and (len(codes) == 1 or time.time() - start > 30):
            os.write(fd, b"\n")
            answered.add(side)
for side, (pid, fd) in kids.items():
    if side not in codes:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        codes[side] = "hung"
    with open(f"{folder}/{side}.out", "wb") as f:
        f.write(out[side])
print(codes["a"], codes["b"])
