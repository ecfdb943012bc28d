// A line icon of the application's assets, drawn in the current text colour.
export function Icone({ nom, taille = 20 }: { nom: string; taille?: number }) {
  const image = `url("./icones/${nom}.svg")`;
  return (
    <span
      class="icone"
      aria-hidden="true"
      // Set inline so the address resolves against the document, wherever the style sheet lives.
      style={{
        maskImage: image,
        WebkitMaskImage: image,
        width: `${taille}px`,
        height: `${taille}px`,
      }}
    />
  );
}

/** The application icon and the publisher's word mark, side by side. */
export function Marques({ editeur = true, taille = 40 }: { editeur?: boolean; taille?: number }) {
  return (
    <span class="marques">
      <img src="./medias/logos/logo-lustrado-hdr.svg" alt="" width={taille} height={taille} />
      {editeur && <span class="logo-editeur">KORVEL</span>}
    </span>
  );
}
