import { useEffect, useMemo, useState } from "preact/hooks";
import type { Compte } from "../access/comptes";
import { libelleRole } from "../access/droits";
import { aujourdhui } from "../modele/dates";
import type { DefinitionModule } from "../modele/modele";
import {
  chiffresTableau,
  dernierJourDuMois,
  jourDe,
  reglesTableau,
  type TablesTableau,
} from "../modele/tableauDeBord";
import { trouverPays, type Identite } from "../store/identite";
import { Icone } from "./Icone";

interface Props {
  identite: Identite;
  compte: Compte;
  telephone: boolean;
  modules: readonly DefinitionModule[];
  comptages: Readonly<Record<string, number>>;
  /** The records the charts read; a new object only when the data change. */
  tablesTableau: TablesTableau;
  appareilSecondaire: boolean;
  enLigne: boolean;
  idCourt: string;
  /** Offered only when the records are empty, on the principal device, with the write right. */
  chargerExemples?: () => Promise<void>;
  ouvrirModule(id: string): void;
  ouvrirAide(): void;
}

type ModuleGraphiques = typeof import("./Graphiques");

// The charts come in their own file, loaded with the dashboard (never with the login screen).
let graphiquesEnCours: Promise<ModuleGraphiques> | null = null;
const chargerGraphiques = () => (graphiquesEnCours ??= import("./Graphiques"));

function useGraphiques(): { module: ModuleGraphiques | null; erreur: string } {
  const [etat, setEtat] = useState<{ module: ModuleGraphiques | null; erreur: string }>({
    module: null,
    erreur: "",
  });
  useEffect(() => {
    let actif = true;
    chargerGraphiques().then(
      (module) => actif && setEtat({ module, erreur: "" }),
      (e: Error) => {
        graphiquesEnCours = null;
        if (actif) setEtat({ module: null, erreur: `Graphiques indisponibles : ${e.message}` });
      },
    );
    return () => {
      actif = false;
    };
  }, []);
  return etat;
}

export function TableauDeBord(p: Props) {
  const graphiques = useGraphiques();
  const jour = aujourdhui();
  const { assujettiTva } = p.identite;
  const delai = (p.identite as { delaiPaiementJours?: unknown }).delaiPaiementJours;
  const regles = useMemo(
    () => reglesTableau({ assujettiTva, delaiPaiementJours: delai }),
    [assujettiTva, delai],
  );
  // Worked out again only when the records, the rules or the day change.
  const chiffres = useMemo(
    () => chiffresTableau(p.tablesTableau, regles, jour, false),
    [p.tablesTableau, regles, jour],
  );
  const [chargement, setChargement] = useState(false);
  const [erreur, setErreur] = useState("");
  const total = p.modules.reduce((s, m) => s + (p.comptages[m.id] ?? 0), 0);
  const pays = trouverPays(p.identite.paysCode).nom;
  const nom = p.compte.nom_complet || p.compte.identifiant;
  const role = libelleRole(p.compte.role);
  const charger = p.chargerExemples;

  return (
    <section class="ecran tableau-de-bord">
      <h1 class="titre-ecran">Tableau de bord — {p.identite.nomOrganisme}</h1>
      {p.telephone ? (
        <div class="puces">
          <span class="puce">
            {pays} · {p.identite.devise}
          </span>
          <span class="puce">
            {nom} ({role})
          </span>
        </div>
      ) : (
        <p class="ligne-session">
          {pays} · {p.identite.devise} · Session : {nom} ({role})
        </p>
      )}

      <div class="actions-ecran">
        {charger && total === 0 && (
          <button
            type="button"
            class="bouton primaire"
            disabled={chargement}
            onClick={async () => {
              setChargement(true);
              setErreur("");
              try {
                await charger();
              } catch (e) {
                setErreur(`Chargement des exemples impossible : ${(e as Error).message}`);
              } finally {
                setChargement(false);
              }
            }}
          >
            <Icone nom="ajouter" /> Charger des exemples (5 modules)
          </button>
        )}
        <button type="button" class="bouton secondaire" onClick={p.ouvrirAide}>
          <Icone nom="aide" /> Guide interactif
        </button>
      </div>
      {erreur && (
        <p class="ligne-erreur" role="alert">
          {erreur}
        </p>
      )}

      <div class="indicateurs">
        <div class="carte-indicateur">
          <span class="libelle-indicateur">Total enregistrements</span>
          <strong data-total>{total}</strong>
        </div>
        <div class="carte-indicateur">
          <span class="libelle-indicateur">Modules intégrés</span>
          <strong>{p.modules.length}</strong>
        </div>
        {p.appareilSecondaire ? (
          <div class="carte-indicateur">
            <span class="libelle-indicateur">Mode collaborateur</span>
            <strong class="texte">{p.enLigne ? "Wi-Fi synchronisé" : "Hors ligne"}</strong>
          </div>
        ) : (
          <div class="carte-indicateur">
            <span class="libelle-indicateur">ID court appareil</span>
            <strong class="chasse-fixe">{p.idCourt}</strong>
          </div>
        )}
      </div>

      <h2 class="titre-section">Le mois en images</h2>
      {graphiques.module ? (
        <graphiques.module.default
          chiffres={chiffres}
          devise={p.identite.devise}
          telephone={p.telephone}
          rapport={{
            identite: p.identite,
            chiffresDuMois: (mois) => {
              const fin = dernierJourDuMois(mois);
              const jusquA = (jourDe(fin) ?? 0) < (jourDe(jour) ?? 0) ? fin : jour;
              return chiffresTableau(p.tablesTableau, regles, jusquA);
            },
          }}
        />
      ) : (
        <p
          class={graphiques.erreur ? "ligne-erreur" : "carte vide"}
          role={graphiques.erreur ? "alert" : undefined}
        >
          {graphiques.erreur || "Chargement des graphiques…"}
        </p>
      )}

      <h2 class="titre-section">Accès rapide aux cinq modules</h2>
      <div class="acces-rapide">
        {p.modules.map((m) => (
          <button
            key={m.id}
            type="button"
            class="tuile-module"
            onClick={() => p.ouvrirModule(m.id)}
          >
            <span class="tuile-icone">
              <Icone nom={m.icone} taille={22} />
            </span>
            <span class="tuile-nom">{p.telephone ? m.nomCourt : m.nom}</span>
            <span class="badge" aria-label={`${p.comptages[m.id] ?? 0} enregistrements`}>
              {p.comptages[m.id] ?? 0}
            </span>
          </button>
        ))}
      </div>
    </section>
  );
}
