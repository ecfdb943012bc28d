// The workspace's message bar: a message belongs to the view that wrote it,
// and one saying a change is kept on this device to be sent again goes once
// nothing waits on the device any more (the change reached the principal,
// left the queue as a conflict the dialog now shows, or was refused by the
// principal, which the team banner then names until the user closes it).

export type Vue = "liste" | "fiche" | "formulaire";

export interface MessageVue {
  texte: string;
  vue: Vue;
  /** It speaks of a change kept on this device to be sent again. */
  enAttente: boolean;
}

/** The message a view shows: only its own. */
export function messageDeLaVue(m: MessageVue | null, vue: Vue): string | null {
  return m && m.vue === vue ? m.texte : null;
}

/**
 * The message once the device's queue holds `enAttente` changes (undefined
 * where changes are not sent, on the principal): a kept change's message goes
 * with the queue, any other stays.
 */
export function apresFile(m: MessageVue | null, enAttente: number | undefined): MessageVue | null {
  return m?.enAttente && enAttente === 0 ? null : m;
}
