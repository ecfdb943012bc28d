import type { DefinitionModule } from "../modules/modele";
import { Icone } from "./Icone";

/** A module's screen until its workspace is in place: its name and what it will hold. */
export function EcranModule({ module }: { module: DefinitionModule }) {
  return (
    <section class="ecran">
      <h1 class="titre-ecran titre-icone">
        <Icone nom={module.icone} taille={24} /> {module.nom}
      </h1>
      <div class="carte vide">
        <p>
          <strong>{module.nomCourt}</strong> — la liste, les fiches et les indicateurs de ce module
          seront disponibles dans une prochaine version.
        </p>
      </div>
    </section>
  );
}

/** A tool screen that a later version fills: its title and a short line. */
export function EcranOutil({ titre, icone }: { titre: string; icone: string }) {
  return (
    <section class="ecran">
      <h1 class="titre-ecran titre-icone">
        <Icone nom={icone} taille={24} /> {titre}
      </h1>
      <div class="carte vide">
        <p>Cet écran sera disponible dans une prochaine version.</p>
      </div>
    </section>
  );
}
