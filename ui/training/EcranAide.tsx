// The offline help screen: "Prise en main" and one tab per module, generated
// from the module definitions, with buttons to the training and each module.

import { useState } from "preact/hooks";
import { Icone } from "../espace/commun";
import type { DefinitionModule } from "../modele/modele";
import { NOM_APPLICATION } from "../modele/editeur";
import { aideModule, joindreMorceaux, ligneAssistance, PRISE_EN_MAIN, type Morceau } from "./aide";
import "./formation.css";

interface Props {
  modules: readonly DefinitionModule[];
  /** The WhatsApp support number in display form. */
  numeroAssistance: string;
  ouvrirModule(id: string): void;
  ouvrirFormation(): void;
}

function Phrase({ morceaux }: { morceaux: readonly Morceau[] }) {
  return (
    <>
      {joindreMorceaux(morceaux).map((m, i) =>
        m.gras ? <strong key={i}>{m.texte}</strong> : <span key={i}>{m.texte}</span>,
      )}
    </>
  );
}

export function EcranAide(p: Props) {
  // "Prise en main" is selected each time the screen opens.
  const [onglet, setOnglet] = useState<string>("prise-en-main");
  const module = p.modules.find((m) => m.id === onglet);
  const aide = module ? aideModule(module) : null;

  return (
    <section class="ecran ecran-aide" data-testid="ecran-aide">
      <h1 class="titre-ecran">Aide interactive hors ligne — {NOM_APPLICATION}</h1>
      <p class="ligne-session">{ligneAssistance(p.numeroAssistance)}</p>
      <div class="actions-ecran">
        <button type="button" class="bouton primaire" onClick={p.ouvrirFormation}>
          <Icone nom="formation" /> Ouvrir la Formation
        </button>
      </div>
      <div class="onglets-aide" role="tablist" aria-label="Rubriques de l'aide">
        <button
          type="button"
          role="tab"
          aria-selected={onglet === "prise-en-main"}
          class={`bouton ${onglet === "prise-en-main" ? "primaire" : "secondaire"}`}
          onClick={() => setOnglet("prise-en-main")}
        >
          Prise en main
        </button>
        {p.modules.map((m) => (
          <button
            key={m.id}
            type="button"
            role="tab"
            aria-selected={onglet === m.id}
            class={`bouton ${onglet === m.id ? "primaire" : "secondaire"}`}
            onClick={() => setOnglet(m.id)}
          >
            <Icone nom={m.icone} /> {m.nomCourt || m.nom}
          </button>
        ))}
      </div>
      <div role="tabpanel">
        {module && aide ? (
          <div class="carte aide-module">
            <h2>{aide.titre}</h2>
            <p>{aide.objet}</p>
            <ol class="etapes-aide">
              {aide.etapes.map((etape, i) => (
                <li key={i}>
                  <Phrase morceaux={etape} />
                </li>
              ))}
            </ol>
            <button type="button" class="bouton primaire" onClick={() => p.ouvrirModule(module.id)}>
              <Icone nom={module.icone} /> {aide.bouton}
            </button>
          </div>
        ) : (
          <div class="cartes-aide">
            {PRISE_EN_MAIN.map((carte, i) => (
              <div key={carte.titre} class="carte">
                <h2>
                  {i + 1}. {carte.titre}
                </h2>
                <p>
                  <Phrase morceaux={carte.corps} />
                </p>
              </div>
            ))}
          </div>
        )}
      </div>
    </section>
  );
}
