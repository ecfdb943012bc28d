import { describe, expect, it } from "vitest";
import type { Mutation } from "./fileAttente";
import { appliquerFile } from "./superposition";

describe("queued changes over the published tables", () => {
  it("replaces, puts new records first and deletes, in queue order", () => {
    const tables = {
      t: [
        { id: "a", n: 1 },
        { id: "b", n: 1 },
      ],
    };
    const file: Mutation[] = [
      { op_uuid: "1", type: "upsert", table: "t", record: { id: "b", n: 2 }, cree_le: "" },
      { op_uuid: "2", type: "upsert", table: "t", record: { id: "c", n: 1 }, cree_le: "" },
      { op_uuid: "3", type: "delete", table: "t", id: "a", cree_le: "" },
      { op_uuid: "4", type: "upsert", table: "u", record: { id: "x" }, cree_le: "" },
    ];
    expect(appliquerFile(tables, file)).toEqual({
      t: [
        { id: "c", n: 1 },
        { id: "b", n: 2 },
      ],
      u: [{ id: "x" }],
    });
    expect(tables.t).toHaveLength(2); // the published copy is untouched
  });
});
