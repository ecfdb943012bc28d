#!/usr/bin/env python3
"""Writes a published snapshot of N records (about 400 bytes each)."""
import json
import sys

count = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
records = []
for i in range(count):
    records.append({
        "id": "00000000-0000-4000-8000-%012d" % i,
        "client": "Banque Atlantique agence %d" % i,
        "adresse": "Boulevard de la République, immeuble %d, Abidjan Plateau" % i,
        "montant_mensuel": 250000 + i,
        "statut": "actif",
        "frequence": "Soir (lundi-vendredi)",
        "version_enregistrement": 1,
        "op_uuid": "11111111-2222-4333-8444-%012d" % i,
        "cree_le": "2026-01-02T08:00:00.000Z",
        "modifie_le": "2026-01-02T08:00:00.000Z",
        "est_exemple": False,
        "est_formation": False,
    })
snapshot = {
    "app_nom": "KORVEL Lustrado", "app_version": "1.0.1", "identifiant_paquet": "com.korvel.lustrado",
    "structure": {"nomOrganisme": "Net Éclat SARL"},
    "comptes": [{"id": "c1", "identifiant": "awa", "actif": True, "role": "gestionnaire",
                 "pin_hash_hex": "p", "sel_hex": "s"}],
    "invitations": [], "tables": {"contrats_nettoyage": records}, "tombstones": [],
}
json.dump(snapshot, sys.stdout, ensure_ascii=False, separators=(",", ":"))
