# Naive local ISO times through datetime.fromisoformat(...).timestamp() in zones with
# daylight saving, from the machine's python3 over the system's zone files (Pyodide has
# none), one line per answer:
#
#   local <TAB> zone <TAB> "text" <TAB> repr(timestamp)|-
import json
import os
import random
import time
from datetime import datetime, timedelta

rng = random.Random(47118)
zones = ["UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Pacific/Apia",
         "America/Sao_Paulo", "Asia/Kolkata", "Europe/Dublin", "Etc/GMT-2", "America/St_Johns"]

def texts_for(zone):
    out = ["2025-06-01 10:20:30", "2025-06-01", "0001-01-01T00:00:00", "9999-12-31T23:59:59.999999",
           "1970-01-01T00:00:00.000001", "1900-01-01T00:00:00"]
    # Around every offset change of a few years: the hours before and after in wall time.
    for year in (1995, 2011, 2024, 2025, 2040):
        t = datetime(year, 1, 1).timestamp()
        end = datetime(year + 1, 1, 1).timestamp()
        prev = time.localtime(t).tm_gmtoff
        while t < end:
            t += 1800
            off = time.localtime(t).tm_gmtoff
            if off != prev:
                wall = datetime(1970, 1, 1) + timedelta(seconds=int(t) + prev)
                for minutes in range(-90, 91, 15):
                    w = wall + timedelta(minutes=minutes)
                    out.append(w.isoformat(sep=rng.choice("T ")) + rng.choice(["", ".5", ".123456"]))
                prev = off
    for _ in range(40):
        w = datetime(1900, 1, 1) + timedelta(seconds=rng.randint(0, 200 * 365 * 86400))
        out.append(w.isoformat())
    return out

for zone in zones:
    os.environ["TZ"] = zone
    time.tzset()
    for text in texts_for(zone):
        try:
            answer = repr(datetime.fromisoformat(text).timestamp())
        except (ValueError, OverflowError, OSError):
            answer = "-"
        print("local\t" + zone + "\t" + json.dumps(text) + "\t" + answer)
