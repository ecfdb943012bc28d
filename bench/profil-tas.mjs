// V8's view of a benchmark page's memory through the DevTools protocol: the
// sampling heap profiler of the page during a phase, and the heaps of its
// workers (BANC_PROFIL_TAS, see bench/README.md).

const MO = 1024 * 1024;

/** Starts V8's sampling heap profiler and a watch of the heap's size. */
export async function commencerProfil(cdp, nom) {
  await cdp.send("HeapProfiler.enable");
  await cdp.send("HeapProfiler.startSampling", {
    samplingInterval: 16384,
    includeObjectsCollectedByMajorGC: true,
    includeObjectsCollectedByMinorGC: true,
  });
  const p = { nom, pic: 0, vivantAuPic: null, fini: false };
  // Once the heap passes 40 MB, one full collection shows how much of it is alive.
  p.veille = (async () => {
    const { usedSize: depart } = await cdp.send("Runtime.getHeapUsage");
    p.depart = depart;
    while (!p.fini) {
      const { usedSize } = await cdp.send("Runtime.getHeapUsage");
      p.pic = Math.max(p.pic, usedSize - depart);
      if (p.vivantAuPic === null && usedSize - depart > 40 * MO) {
        await cdp.send("HeapProfiler.collectGarbage");
        p.avantRamassage = usedSize - depart;
        p.vivantAuPic = (await cdp.send("Runtime.getHeapUsage")).usedSize - depart;
      }
      await new Promise((ok) => setTimeout(ok, 20));
    }
  })();
  return p;
}

/** Prints the allocation sites of a profiled phase, largest first. */
export async function terminerProfil(cdp, p) {
  p.fini = true;
  await p.veille;
  const { profile } = await cdp.send("HeapProfiler.stopSampling");
  const parSite = new Map();
  const parcourir = (noeud, pile) => {
    const f = noeud.callFrame;
    const ici = f.functionName || "(anonymous)";
    const site = `${ici} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
    const chemin = [...pile, site].slice(-3).join(" < ");
    if (noeud.selfSize) parSite.set(chemin, (parSite.get(chemin) ?? 0) + noeud.selfSize);
    for (const e of noeud.children) parcourir(e, [...pile, site]);
  };
  parcourir(profile.head, []);
  const total = [...parSite.values()].reduce((a, b) => a + b, 0);
  console.log(
    `heap profile of ${p.nom}: ${(total / MO).toFixed(0)} MB allocated; heap peak +${(p.pic / MO).toFixed(0)} MB` +
      (p.vivantAuPic === null
        ? ""
        : `; at +${(p.avantRamassage / MO).toFixed(0)} MB a full collection left +${(p.vivantAuPic / MO).toFixed(0)} MB`),
  );
  for (const [site, octets] of [...parSite].sort((a, b) => b[1] - a[1]).slice(0, 12)) {
    console.log(`  ${(octets / MO).toFixed(1).padStart(7)} MB  ${site}`);
  }
}

/**
 * Attaches each worker of the page as it starts and samples its heap and
 * array buffers every 20 ms while `actif()`; `rapporter()` prints the peaks
 * and starts again.
 */
export async function suivreTasTravailleurs(cdp, actif) {
  const tasTravailleurs = {
    pic: 0,
    tampons: 0,
    rapporter() {
      console.log(
        `  workers' heap peak: ${(this.pic / MO).toFixed(0)} MB, array buffers ${(this.tampons / MO).toFixed(0)} MB`,
      );
      this.pic = 0;
      this.tampons = 0;
    },
  };
  let numero = 0;
  const attentes = new Map();
  cdp.on("Target.receivedMessageFromTarget", ({ message }) => {
    const m = JSON.parse(message);
    attentes.get(m.id)?.(m.result);
    attentes.delete(m.id);
  });
  const demander = (sessionId, method) =>
    new Promise((ok) => {
      const id = ++numero;
      attentes.set(id, ok);
      void cdp
        .send("Target.sendMessageToTarget", {
          sessionId,
          message: JSON.stringify({ id, method, params: {} }),
        })
        .catch(() => ok(null));
    });
  cdp.on("Target.attachedToTarget", async ({ sessionId, targetInfo }) => {
    if (targetInfo.type !== "worker") return;
    for (;;) {
      const r = await Promise.race([
        demander(sessionId, "Runtime.getHeapUsage"),
        new Promise((ok) => setTimeout(() => ok(null), 1000)),
      ]);
      if (!r) return;
      if (actif()) {
        tasTravailleurs.pic = Math.max(tasTravailleurs.pic, r.usedSize);
        tasTravailleurs.tampons = Math.max(tasTravailleurs.tampons, r.backingStorageSize ?? 0);
      }
      await new Promise((ok) => setTimeout(ok, 20));
    }
  });
  await cdp.send("Target.setAutoAttach", {
    autoAttach: true,
    waitForDebuggerOnStart: false,
    flatten: false,
  });

  return tasTravailleurs;
}
