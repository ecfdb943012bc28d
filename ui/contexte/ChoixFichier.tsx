// A button that opens the system's file chooser through a hidden file input:
// it takes the focus and opens with Enter or Space like any button.

import type { ComponentChildren } from "preact";
import { useRef } from "preact/hooks";

interface Props {
  classe: string;
  accept: string;
  desactive?: boolean;
  titre?: string;
  /** The chosen file's input; its value is the caller's to reset. */
  choisir(champ: HTMLInputElement): void;
  children: ComponentChildren;
}

export function ChoixFichier(p: Props) {
  const champ = useRef<HTMLInputElement>(null);
  return (
    <>
      <button
        type="button"
        class={p.classe}
        title={p.titre}
        disabled={p.desactive}
        onClick={() => champ.current?.click()}
      >
        {p.children}
      </button>
      <input
        ref={champ}
        type="file"
        accept={p.accept}
        hidden
        tabIndex={-1}
        aria-hidden="true"
        disabled={p.desactive}
        onChange={(e) => p.choisir(e.currentTarget as HTMLInputElement)}
      />
    </>
  );
}
