# Starts "<program> -execute <log>" and sends it SIGTERM as soon as it can take one (its stop
# signals caught, as /proc shows), after <delay> seconds more. Prints the exit code; standard
# error in <log>.err.
#   earlystop.py <program> <log> <delay>
import signal, subprocess, sys, time

prog, log, delay = sys.argv[1], sys.argv[2], float(sys.argv[3])

def catches_term(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("SigCgt:"):
                    return (int(line.split()[1], 16) >> (signal.SIGTERM - 1)) & 1 == 1
    except FileNotFoundError:
        pass
    return False

with open(log + ".err", "wb") as err:
    p = subprocess.Popen([prog, "-execute", log], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=err)
    while not catches_term(p.pid) and p.poll() is None:
        pass
    time.sleep(delay)
    p.send_signal(signal.SIGTERM)
    print(p.wait())
