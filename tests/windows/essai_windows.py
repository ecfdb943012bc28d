#!/usr/bin/env python3
"""The Windows build under Wine, in a throw-away prefix: the host's GoogleTest
suite, then the setup file installed silently, the installed program started
with a stand-in browser, its interface and commands used over loopback, a
team-server round trip, a second start, the window closed, and the program
uninstalled with the user's data still there.

Run inside scripts/loopback-only.sh: Wine's sockets live in its wineserver,
which this script starts (and stops) inside the namespace.

    essai_windows.py <cross build folder> <setup file> [suite output file]

Prints one line per check and ends with "N passed, M failed"."""
import hashlib
import hmac
import http.client
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

WINE = os.environ.get("KORVEL_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("KORVEL_WINESERVER", "/usr/lib/wine/wineserver")
PORT = 47819
TEAM_PORT = 47820

# GoogleTest cases that cannot apply on Windows, and why.
NOT_ON_WINDOWS = {
    # File modes (0600) are POSIX permissions; on Windows the state file is
    # private through the profile folder's access list.
    "TeamSessionTest.StateFileIsPrivateAndComplete": "droits POSIX 0600",
    "TeamPublishedTest.AnOlderCopyOfTheStateFileNeverReplacesALaterOne": "droits POSIX 0600",
}

passed = 0
failed = 0


def check(name, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print(f"  ok    {name}")
    else:
        failed += 1
        print(f"  ÉCHEC {name} {detail}")
    return ok


def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.2)
    return predicate()


class Prefix:
    def __init__(self, root):
        self.path = os.path.join(root, "prefix")
        self.env = dict(os.environ)
        self.env.update(
            WINEPREFIX=self.path,
            WINEDEBUG="-all",
            WINEARCH="win64",
            LANG="C.UTF-8",
            # The stand-in replaces the system's firewall tool; no Mono or
            # Gecko installer is offered in a prefix made for tests.
            WINEDLLOVERRIDES="netsh.exe=n;mscoree=;mshtml=",
        )
        self.user = os.environ.get("USER") or subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()

    def run(self, *args, timeout=300, capture_output=True, **kw):
        return subprocess.run([WINE, *args], env=self.env, capture_output=capture_output, timeout=timeout, **kw)

    def start(self, *args, **kw):
        return subprocess.Popen([WINE, *args], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)

    def stop_server(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, capture_output=True)
        subprocess.run([WINESERVER, "-w"], env=self.env, capture_output=True, timeout=60)

    def unix(self, windows_path):
        """C:\\a\\b -> <prefix>/drive_c/a/b (Wine keeps the case it was given)."""
        drive, rest = windows_path.split(":", 1)
        return os.path.join(self.path, "drive_" + drive.lower(), *[p for p in rest.split("\\") if p])

    def reg_add(self, key, name, kind, value):
        target = ["/ve"] if name is None else ["/v", name]
        return self.run("reg", "add", key, *target, "/t", kind, "/d", value, "/f").returncode == 0

    def reg_query(self, key, name=None):
        args = ["reg", "query", key] + (["/v", name] if name else [])
        done = self.run(*args)
        return done.returncode, done.stdout.decode("utf-8", "replace")


def http_request(method, port, path, body=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    data = json.dumps(body).encode() if body is not None and not isinstance(body, (bytes, str)) else body
    all_headers = dict(headers or {})
    if data is not None:
        all_headers["Content-Type"] = "application/json"
    connection.request(method, path, body=data, headers=all_headers)
    answer = connection.getresponse()
    raw = answer.read()
    connection.close()
    return answer.status, raw


def host_command(secret, name, args):
    status, raw = http_request(
        "POST", PORT, "/__hote/invoquer", {"commande": name, "args": args}, {"X-Korvel-Secret": secret}
    )
    return status, json.loads(raw)


# The suite takes one to eight minutes under Wine, by the machine's load;
# past this, it is stopped and counted as failed, with its output kept.
SUITE_TIMEOUT = 900


def running_test(output):
    """The test that started last and did not end, from GoogleTest's output."""
    started = None
    for line in output.splitlines():
        if line.startswith("[ RUN      ] "):
            started = line[13:].strip()
        elif started and (line.startswith("[       OK ] ") or line.startswith("[  FAILED  ] ")):
            started = None
    return started


def google_tests(prefix, build, log):
    print("== La suite GoogleTest du programme, compilée pour Windows")
    results = os.path.join(prefix.path, "..", "gtest.xml")
    tests = os.path.join(build, "korvel_tests.exe")
    negative = ":".join(NOT_ON_WINDOWS)
    for name, why in NOT_ON_WINDOWS.items():
        print(f"  (hors Windows : {name} — {why})")
    # GoogleTest writes each test's start and end as it goes: into a file, so
    # a run stopped for its time still shows where it was.
    with open(log, "wb") as output:
        try:
            done = prefix.run(tests, f"--gtest_filter=-{negative}", f"--gtest_output=xml:Z:{os.path.abspath(results)}",
                              timeout=SUITE_TIMEOUT, capture_output=False, stdout=output, stderr=subprocess.STDOUT)
            code = done.returncode
        except subprocess.TimeoutExpired:
            code = None
    with open(log, "rb") as output:
        text = output.read().decode("utf-8", "replace")
    if code is None:
        print(text[-4000:])
        check(f"suite GoogleTest terminée en {SUITE_TIMEOUT} s", False,
              f"en cours : {running_test(text) or 'aucun test'} ; sortie complète : {log}")
        return
    if not os.path.exists(results):
        print(text[-4000:])
        check("suite GoogleTest : résultats écrits", False, f"code {code} ; sortie complète : {log}")
        return
    tree = ElementTree.parse(results)
    for case in tree.iter("testcase"):
        name = f"{case.get('classname')}.{case.get('name')}"
        failures = [f.get("message", "") for f in case.findall("failure")]
        skipped = case.find("skipped") is not None or case.get("result") == "skipped"
        if skipped:
            print(f"  saut  {name}")
            continue
        check(name, not failures, (failures[0][:600] if failures else ""))
    check("suite GoogleTest : code de sortie 0", code == 0, f"code {code} ; sortie complète : {log}")


def installed_program(prefix, build, setup, root):
    print("== Le fichier d'installation et le programme installé")
    log = os.path.join(root, "temoin.log")
    log_windows = "Z:" + log.replace("/", "\\")
    prefix.env["KORVEL_RECORDER_LOG"] = log_windows
    recorder = os.path.join(build, "korvel-recorder.exe")
    # The stand-in firewall tool and browser.
    shutil.copy(recorder, os.path.join(prefix.path, "drive_c", "windows", "system32", "netsh.exe"))
    browser_dir = os.path.join(prefix.path, "drive_c", "essai", "Edge")
    os.makedirs(browser_dir, exist_ok=True)
    shutil.copy(recorder, os.path.join(browser_dir, "msedge.exe"))
    app_paths = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe"
    check("navigateur témoin inscrit (App Paths)", prefix.reg_add(app_paths, None, "REG_SZ", "C:\\essai\\Edge\\msedge.exe"))
    # Documents moved by the user into a folder with accents, as OneDrive does.
    documents = f"C:\\users\\{prefix.user}\\OneDrive - Société\\Documents"
    os.makedirs(prefix.unix(documents), exist_ok=True)
    shell_folders = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"
    check("dossier Documents déplacé", prefix.reg_add(shell_folders, "Personal", "REG_EXPAND_SZ", documents))

    program_dir = "C:\\Program Files\\KORVEL Lustrado"
    program = program_dir + "\\korvel-lustrado.exe"
    installed = prefix.run(setup, "/S", timeout=300)
    check("installation silencieuse : code 0", installed.returncode == 0, f"code {installed.returncode}")
    check("programme installé", os.path.isfile(prefix.unix(program)))
    check("désinstalleur installé", os.path.isfile(prefix.unix(program_dir + "\\desinstaller.exe")))
    menu = prefix.unix("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\KORVEL Lustrado.lnk")
    check("entrée du menu Démarrer", os.path.isfile(menu), menu)
    uninstall_key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KORVEL Lustrado"
    code, listing = prefix.reg_query(uninstall_key)
    version = subprocess.run(["dpkg-parsechangelog", "-l", "packaging/changelog", "-S", "Version"],
                             capture_output=True, text=True).stdout.strip()
    check("programmes installés : nom, éditeur, version",
          code == 0 and "KORVEL Lustrado" in listing and "Publisher" in listing and "KORVEL" in listing
          and re.search(r"DisplayVersion\s+REG_SZ\s+" + re.escape(version), listing) is not None, listing[-600:])
    recorded = open(log, encoding="utf-8").read() if os.path.exists(log) else ""
    rule = [line for line in recorded.splitlines() if "add rule" in line]
    check("règle du pare-feu : entrante, TCP 47820-47829, réseaux privés, ce programme",
          len(rule) == 1 and all(part in rule[0] for part in (
              "dir=in", "action=allow", "protocol=TCP", "localport=47820-47829", "profile=private",
              f'program="{program}"')), recorded)

    # The installed program, started as a user starts it.
    os.remove(log)
    host = prefix.start(program)
    host_started = time.monotonic()
    page_file = log + ".page"
    check("fenêtre : le navigateur est lancé et charge l'adresse", wait_for(lambda: os.path.exists(page_file)
                                                                          and os.path.getsize(page_file) > 0, 90))
    line = open(log, encoding="utf-8").read().splitlines()[0] if os.path.exists(log) else ""
    found = re.search(r"--app=http://127\.0\.0\.1:47819/#secret=([0-9a-f]{32})", line)
    profile = f"C:\\users\\{prefix.user}\\AppData\\Local\\KORVEL\\Lustrado\\profil-web"
    check("fenêtre : mode application sur l'adresse fixe avec le secret", found is not None, line)
    check("fenêtre : profil propre sous LOCALAPPDATA, taille, sans premier lancement",
          f"--user-data-dir={profile}" in line and "--window-size=1200,800" in line and "--no-first-run" in line,
          line)
    page = open(page_file, "rb").read().decode("utf-8", "replace") if os.path.exists(page_file) else ""
    check("fenêtre : la page servie est l'interface", page.startswith("HTTP/1.1 200") and "<html" in page.lower(),
          page[:200])
    if not found:
        host.kill()
        return
    secret = found.group(1)

    status, _ = http_request("POST", PORT, "/__hote/invoquer", {"commande": "etat_serveur_wifi", "args": {}})
    check("commande sans le secret : 403", status == 403, str(status))
    status, answer = host_command(secret, "enregistrer_fichier_local", {
        "dossierApp": "KORVEL Lustrado", "nomFichier": "Facture-2026-03.pdf",
        "contenuBase64": "JVBERi0xLjQK", "ouvrirApres": False})
    saved = documents + "\\KORVEL Lustrado\\Facture-2026-03.pdf"
    check("fichier enregistré dans Documents (déplacé, accentué)",
          status == 200 and answer.get("resultat") == saved, json.dumps(answer, ensure_ascii=False))
    unix_saved = prefix.unix(saved)
    check("fichier : contenu lu par un autre lecteur", os.path.isfile(unix_saved)
          and open(unix_saved, "rb").read() == b"%PDF-1.4\n")

    team_round_trip(secret)

    # A second start opens one more window on the running program and ends.
    second = prefix.run(program, timeout=60)
    check("second lancement : se termine et passe la main", second.returncode == 0, f"code {second.returncode}")
    check("second lancement : une fenêtre de plus sur le même serveur",
          wait_for(lambda: open(log, encoding="utf-8").read().count("--app=http://127.0.0.1:47819/#secret=" + secret)
                   == 2, 30))

    # Closing the window ends the program, which stops the team server. (A
    # browser process that ends within 3 s of its start handed the window to
    # a browser already running, and the program stays.)
    time.sleep(max(0.0, host_started + 5 - time.monotonic()))
    open(log + ".close", "w").close()
    try:
        code = host.wait(timeout=60)
    except subprocess.TimeoutExpired:
        host.kill()
        code = None
    check("fenêtre fermée : le programme se termine avec le code 0", code == 0, f"code {code}")
    try:
        http_request("GET", TEAM_PORT, "/api/wifi/info")
        team_closed = False
    except OSError:
        team_closed = True
    check("fenêtre fermée : le serveur d'équipe est arrêté", team_closed)
    state_file = prefix.unix(f"C:\\users\\{prefix.user}\\AppData\\Local\\KORVEL\\com.korvel.lustrado\\wifi_state.json")
    check("état du serveur d'équipe écrit dans LOCALAPPDATA", os.path.isfile(state_file), state_file)
    state = json.load(open(state_file)) if os.path.isfile(state_file) else {}
    check("état : l'opération appliquée y figure", "op-windows-1" in state.get("applied_op_uuids", []))

    # Uninstalled: the program goes, the user's data stays.
    os.remove(log)
    removed = prefix.run(prefix_path_join(program_dir, "desinstaller.exe"), "/S", f"_?={program_dir}", timeout=300)
    check("désinstallation silencieuse : code 0", removed.returncode == 0, f"code {removed.returncode}")
    check("programme supprimé", not os.path.exists(prefix.unix(program)))
    check("entrée du menu supprimée", not os.path.exists(menu))
    code, _ = prefix.reg_query(uninstall_key)
    check("entrée des programmes installés supprimée", code != 0)
    recorded = open(log, encoding="utf-8").read() if os.path.exists(log) else ""
    check("règle du pare-feu supprimée", 'delete rule name="KORVEL Lustrado - serveur d\'équipe"' in recorded, recorded)
    check("données gardées : document enregistré", os.path.isfile(unix_saved))
    check("données gardées : état du serveur d'équipe", os.path.isfile(state_file))
    check("données gardées : profil du navigateur", os.path.isdir(prefix.unix(profile)))


def prefix_path_join(folder, name):
    return folder + "\\" + name


def team_round_trip(secret):
    now_ms = int(time.time() * 1000)
    snapshot = {
        "app_nom": "KORVEL Lustrado", "app_version": "1.0.1", "identifiant_paquet": "com.korvel.lustrado",
        "structure": {"nomOrganisme": "Net Éclat SARL", "devise": "FCFA"},
        "comptes": [{"id": "c-yao", "identifiant": "yao", "nom_complet": "Yao K.", "role": "operateur",
                     "actif": True, "sel_hex": "5e1c", "pin_hash_hex": "pin-yao", "mot_de_passe_hash_hex": "mdp-yao",
                     "premier_acces": False}],
        "invitations": [{"code": "482913", "statut": "active", "expire_le_ms": now_ms + 900000,
                         "collaborateur_id": "c-yao", "identifiant": "yao"}],
        "tables": {"contrats_nettoyage": [{"id": "r1", "client": "Banque Atlantique", "version_enregistrement": 1,
                                           "cree_le": "2026-01-02T08:00:00.000Z"}]},
        "tombstones": [],
    }
    status, started = host_command(secret, "demarrer_serveur_wifi", {"port": TEAM_PORT,
                                                                     "snapshotJson": json.dumps(snapshot)})
    check("équipe : démarrage par la commande", status == 200 and started.get("ok"), json.dumps(started))
    status, raw = http_request("GET", TEAM_PORT, "/api/wifi/info")
    check("équipe : info", status == 200 and b"KORVEL Lustrado" in raw, raw[:200])
    status, raw = http_request("POST", TEAM_PORT, "/api/wifi/rejoindre", {"code": "482913"})
    check("équipe : rejoindre avec le code", status == 200 and json.loads(raw).get("identifiant") == "yao", raw[:200])
    status, raw = http_request("GET", TEAM_PORT, "/api/wifi/salt?identifiant=yao")
    challenge = json.loads(raw).get("defi", "") if status == 200 else ""
    check("équipe : défi de connexion", len(challenge) == 64, raw[:200])

    def proof(stored, what):
        message = "%s\n%s\nyao" % (what, challenge)
        return hmac.new(stored.encode(), message.encode(), hashlib.sha256).hexdigest()

    status, raw = http_request("POST", TEAM_PORT, "/api/wifi/login", {
        "identifiant": "yao", "defi": challenge, "preuve_pin": proof("pin-yao", "pin"),
        "preuve_mot_de_passe": proof("mdp-yao", "mot_de_passe"), "device_label": "Téléphone"})
    token = json.loads(raw).get("token", "") if status == 200 else ""
    check("équipe : connexion", len(token) == 64, raw[:200])
    status, raw = http_request("POST", TEAM_PORT, "/api/wifi/mutate", {
        "op_uuid": "op-windows-1", "type": "upsert", "table": "contrats_nettoyage",
        "record": {"id": "r2", "client": "Pharmacie du Plateau"}}, {"Authorization": "Bearer " + token})
    check("équipe : modification envoyée", status == 200, raw[:200])
    status, pulled = host_command(secret, "tirer_mutations_wifi", {})
    result = pulled.get("resultat")
    result = json.loads(result) if isinstance(result, str) else result
    changes = (result or {}).get("mutations", [])
    check("équipe : la modification revient au principal",
          status == 200 and any(c.get("op_uuid") == "op-windows-1" for c in changes), json.dumps(pulled)[:400])


def main():
    build, setup = sys.argv[1], os.path.abspath(sys.argv[2])
    suite_log = os.path.abspath(sys.argv[3] if len(sys.argv) > 3 else os.path.join(build, "korvel_tests-wine.log"))
    started = time.monotonic()
    root = tempfile.mkdtemp(prefix="korvel-windows-")
    prefix = Prefix(root)
    try:
        prefix.stop_server()
        made = prefix.run("wineboot", "-i", timeout=300)
        check("préfixe Wine créé", made.returncode == 0, made.stderr.decode("utf-8", "replace")[-400:])
        google_tests(prefix, build, suite_log)
        installed_program(prefix, build, setup, root)
    finally:
        prefix.stop_server()
        shutil.rmtree(root, ignore_errors=True)
    print(f"== Couche windows : {time.monotonic() - started:.0f} s")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
