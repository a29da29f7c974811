"""The reference for the unchanged-folder refresh: what a plain Python refresh of the same folder
does (load the cache, stat each archive, compare size and time, write the file once), timed in
the process like the program's side.   python3 python_refresh.py <dir> <runs>"""
import json
import os
import sys
import time

folder, runs = sys.argv[1], int(sys.argv[2])
os.chdir(folder)
for _ in range(runs):
    start = time.perf_counter()
    with open("mod_hash_cache.json", encoding="utf-8") as f:
        cache = json.load(f)
    changed = 0
    for name in os.listdir("mods"):
        if not name.endswith(".zip"):
            continue
        st = os.stat(os.path.join("mods", name))
        entry = cache.get(name[:-4])
        if not entry or entry.get("size") != st.st_size or entry.get("mtime") != st.st_mtime:
            changed += 1
    with open("mod_hash_cache.json", "w", encoding="utf-8") as f:
        json.dump(cache, f, indent=4)
    print("RESULT python seconds=%.6f changed=%d" % (time.perf_counter() - start, changed))
