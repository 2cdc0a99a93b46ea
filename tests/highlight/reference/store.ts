// store.ts: types, decorators and generics
interface Item {
  readonly id: number;
  name: string; // display name
}

@Injectable()
export class Store<T extends Item> {
  private items: Map<number, T> = new Map();

  add(item: T): void {
    this.items.set(item.id, item);
  }

  find(name: string): T | undefined {
    /* linear, it's small */
    return [...this.items.values()].find((i) => i.name === `${name}`);
  }
}
