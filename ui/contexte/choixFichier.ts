// A file chooser drawn as a label around a hidden file input: the label takes
// the focus like a button and Enter or Space opens the chooser, so it works
// from the keyboard as well as with a pointer.

export interface ProprietesChoixFichier {
  role: "button";
  tabIndex: number;
  "aria-disabled"?: true;
  onKeyDown(e: KeyboardEvent): void;
}

export function choixFichier(desactive = false): ProprietesChoixFichier {
  return {
    role: "button",
    tabIndex: desactive ? -1 : 0,
    ...(desactive ? { "aria-disabled": true as const } : {}),
    onKeyDown(e) {
      if (e.key !== "Enter" && e.key !== " ") return;
      e.preventDefault();
      const champ = (e.currentTarget as HTMLElement).querySelector<HTMLInputElement>(
        "input[type=file]",
      );
      if (champ && !champ.disabled) champ.click();
    },
  };
}
