# Starts "<program> -execute <log>" on a pseudo-terminal, waits for its "[Enter]" prompt, sends
# it SIGTERM there and prints its exit code ("hung" when it did not end within 10 s); its output
# in <log>.out.
#   pty_prompt_stop.py <program> <log>
import os, pty, select, signal, sys, time

prog, log = sys.argv[1], sys.argv[2]
pid, fd = pty.fork()
if pid == 0:
    os.execv(prog, [prog, "-execute", log])
out, code, signalled = b"", None, None
start = time.time()
while code is None and time.time() - start < 60:
    ready, _, _ = select.select([fd], [], [], 0.1)
    if ready:
        try:
            out += os.read(fd, 4096)
        except OSError:
            pass
    if signalled is None and b"[Enter]" in out:
        os.kill(pid, signal.SIGTERM)
        signalled = time.time()
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        code = os.waitstatus_to_exitcode(status)
    elif signalled is not None and time.time() - signalled > 10:
        break
if code is None:
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    code = "hung"
with open(log + ".out", "wb") as f:
    f.write(out)
print(code)
