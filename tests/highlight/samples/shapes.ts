// shapes.ts
export interface Shape {
  area(): number;
}

export class Circle implements Shape {
  constructor(private readonly radius: number) {}
  area(): number {
    return Math.PI * this.radius ** 2; /* square of the radius */
  }
  describe(): string { return "circle // round"; }
}
